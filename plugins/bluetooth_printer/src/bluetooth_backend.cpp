/*
 * Answers the plug-in's four calls from one BluetoothPrinter object, which the exported function
 * creates and binds into the method map. Listing, connecting and writing finish later, from Qt
 * signals or timers, so each keeps its Result until then. The socket, the waiting connect answer,
 * the queue of writes and the two byte totals belong to one connection and are reset together in
 * dropConnection. Socket handlers that change this state on failure or progress first check that
 * their socket is still the current one, because a replaced socket lives on until the event loop
 * deletes it.
 */
#include <corvane/engine_app.h>
#include <corvane/plugin_export.h>
#include <corvane/plugins/plugin_support.h>

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <map>
#include <string>
#include <utility>

// The receipt printer over Bluetooth: the printers the system knows (paired), the state of the
// one connection (kept open between prints), connecting over RFCOMM to the serial-port
// service that thermal printers offer, and writing bytes to it. Without an adapter it answers
// "none": no printers, not connected, and "no_adapter" errors for connect and write.

using namespace corvane::plugin;

namespace {

// How long the system's known devices are gathered before the list is answered.
constexpr int kKnownDevicesWindowMs = 1500;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kWriteTimeoutMs = 15000;

bool hasAdapter() {
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

void noAdapter(const Result& result) {
    result->error("no_adapter", "This computer has no Bluetooth adapter.");
}

QBluetoothAddress requireAddress(const corvane::Json& args) {
    const QBluetoothAddress address(requireString(args, "address"));
    // Text that does not parse gives a null address, and so does 00:00:00:00:00:00.
    if (address.isNull())
        badArgument("Argument address is not a Bluetooth address.");
    return address;
}

class BluetoothPrinter : public QObject {
public:
    explicit BluetoothPrinter(QObject* parent) : QObject(parent) {}

    void pairedDevices(const corvane::Json&, Result result) {
        if (!hasAdapter()) {
            result->success(corvane::Json::array());
            return;
        }
        // The discovery agent reports the devices the system already knows first; only the
        // paired ones are printers the cashier set up.
        auto* agent = new QBluetoothDeviceDiscoveryAgent(this);
        // Shared by the handlers below, which run after this method has returned.
        auto found = std::make_shared<QList<QBluetoothDeviceInfo>>();
        connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, agent,
                [found](const QBluetoothDeviceInfo& info) { found->append(info); });
        auto finish = [agent, found, result] {
            agent->stop();
            agent->deleteLater();
            QBluetoothLocalDevice local;
            corvane::Json list = corvane::Json::array();
            QList<QBluetoothAddress> seen;
            for (const QBluetoothDeviceInfo& info : *found) {
                // A device can be reported more than once while discovery runs; the address
                // identifies it.
                if (seen.contains(info.address()))
                    continue;
                if (local.pairingStatus(info.address()) == QBluetoothLocalDevice::Unpaired)
                    continue;
                seen << info.address();
                corvane::Json d = corvane::Json::object();
                d["name"] = info.name().toStdString();
                d["address"] = info.address().toString().toStdString();
                list.push_back(std::move(d));
            }
            result->success(list);
        };
        // The answer comes from the end of discovery, an error or the time window, with whatever
        // was found by then. The agent is the context of all three, so deleting it also ends the
        // connections and the timer.
        connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, agent, finish);
        connect(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, agent, finish);
        QTimer::singleShot(kKnownDevicesWindowMs, agent, finish);
        // Classic discovery leaves out low-energy devices, which RFCOMM cannot reach.
        agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    }

    void connectionState(const corvane::Json&, Result result) {
        corvane::Json state = corvane::Json::object();
        state["connected"] = connected();
        // m_address also holds the target of an unfinished or failed attempt, so it is reported
        // only while connected.
        if (connected())
            state["address"] = m_address.toString().toStdString();
        result->success(state);
    }

    void connectTo(const corvane::Json& args, Result result) {
        const QBluetoothAddress address = requireAddress(args);
        if (!hasAdapter()) {
            noAdapter(result);
            return;
        }
        // An attempt still under way does not count as connected: a second connect to the same
        // address starts over, and the first is answered false.
        if (connected() && m_address == address) {
            result->success(true);
            return;
        }
        // Must come before the new socket and Result are stored, or it would drop those instead of
        // the old ones.
        dropConnection();
        auto* socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this);
        m_socket = socket;
        m_address = address;
        m_connecting = result;
        // A child of the socket, so it goes away with it.
        auto timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(socket, &QBluetoothSocket::connected, socket, [this, result, timer] {
            // Stopping the timer keeps the timeout from dropping the working connection, and
            // clearing m_connecting keeps a later drop from answering this call again.
            timer->stop();
            m_connecting.reset();
            result->success(true);
        });
        // Also runs for errors after the connection was made, and then answers the waiting writes
        // too.
        auto fail = [this, socket] {
            if (m_socket == socket)
                dropConnection();
        };
        connect(socket, &QBluetoothSocket::errorOccurred, socket, fail);
        connect(timer, &QTimer::timeout, socket, fail);
        connect(socket, &QBluetoothSocket::bytesWritten, socket, [this, socket](qint64 n) {
            if (m_socket == socket)
                written(n);
        });
        connect(socket, &QBluetoothSocket::disconnected, socket, [this, socket] {
            if (m_socket == socket)
                dropConnection();
        });
        timer->start(kConnectTimeoutMs);
        socket->connectToService(address,
                                 QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
    }

    void write(const corvane::Json& args, Result result) {
        const QByteArray bytes = requireBase64(args, "bytes");
        if (!hasAdapter()) {
            noAdapter(result);
            return;
        }
        if (!connected()) {
            result->success(false);
            return;
        }
        // Nothing would be sent for an empty write, so no bytesWritten signal could complete it.
        if (bytes.isEmpty()) {
            result->success(true);
            return;
        }
        // A short count or -1 means the socket did not take all the bytes. This write is not in
        // m_pending yet, so it is answered here, while dropConnection answers the earlier ones.
        if (m_socket->write(bytes) != bytes.size()) {
            result->success(false);
            dropConnection();
            return;
        }
        // Writes share the one connection; each is answered once the socket has sent
        // everything up to its last byte.
        m_queued += bytes.size();
        m_pending.push_back({m_queued, result});
        QTimer::singleShot(kWriteTimeoutMs, this, [result] { result->success(false); });
    }

private:
    struct PendingWrite {
        qint64 end;
        Result result;
    };

    bool connected() const {
        // Both parts are needed: the pointer is also set while the socket is still connecting.
        return m_socket && m_socket->state() == QBluetoothSocket::SocketState::ConnectedState;
    }

    void written(qint64 n) {
        m_sent += n;
        // One signal can complete several writes or part of one. Writes of 100 and 50 bytes end at
        // 100 and 150: after 120 sent bytes the first is answered, after 30 more the second.
        while (!m_pending.empty() && m_pending.front().end <= m_sent) {
            m_pending.front().result->success(true);
            m_pending.pop_front();
        }
    }

    // Everything still waiting on the connection is answered "no".
    void dropConnection() {
        // Taken out of the member before it is answered, so it cannot be answered twice.
        if (Result connecting = std::exchange(m_connecting, nullptr))
            connecting->success(false);
        for (PendingWrite& p : m_pending)
            p.result->success(false);
        m_pending.clear();
        // The ends in m_pending count from the start of the connection, so both totals restart
        // with the queue.
        m_queued = m_sent = 0;
        if (QBluetoothSocket* socket = m_socket) {
            // Cleared before abort, which can emit disconnected at once; that handler then sees
            // another current socket and does not enter here again.
            m_socket = nullptr;
            socket->abort();
            // This may be running inside one of the socket's own signals, so the socket must not
            // be deleted directly.
            socket->deleteLater();
        }
    }

    QPointer<QBluetoothSocket> m_socket;
    QBluetoothAddress m_address;
    // Set only while a connect attempt waits for its answer.
    Result m_connecting;
    // In the order written, so the ends rise from front to back.
    std::deque<PendingWrite> m_pending;
    qint64 m_queued = 0;
    qint64 m_sent = 0;
};

}  // namespace

// The plug-in loads this library at the first call of its channel (see bluetooth_printer.cpp).
extern "C" CORVANE_PLUGIN_EXPORT void CorvaneBluetoothPrinterMethodsOpen(
    QObject* owner, std::map<std::string, Handler>* methods) {
    // The owner deletes the printer as its QObject child. The handlers keep a plain pointer to it,
    // so they must not be called after the owner is gone.
    auto* printer = new BluetoothPrinter(owner);
    // Turns a member function into a handler bound to this one printer, which is how all methods
    // share its connection.
    auto method = [printer](void (BluetoothPrinter::*m)(const corvane::Json&, Result)) {
        return [printer, m](const corvane::Json& args, Result result) {
            (printer->*m)(args, std::move(result));
        };
    };
    (*methods)["pairedDevices"] = method(&BluetoothPrinter::pairedDevices);
    (*methods)["connectionState"] = method(&BluetoothPrinter::connectionState);
    (*methods)["connect"] = method(&BluetoothPrinter::connectTo);
    (*methods)["write"] = method(&BluetoothPrinter::write);
}
