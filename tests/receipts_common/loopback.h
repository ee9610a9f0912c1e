/*
 * Plays the network peers of the receipt code on loopback, so that a test can check what was sent
 * or requested. The two printers bind in their constructors and report the outcome through
 * listening(), which a test should look at before it connects. PrinterListener works through Qt
 * signals, so its bytes and counters change only while its thread's event loop runs;
 * StalledPrinter needs no loop, because the kernel does its work. LogoServer answers on threads of
 * its own and guards its hit counts and stop flag with one mutex.
 */
#pragma once
// Loopback peers for the receipt tests: a printer that records every byte it is sent, a
// printer that accepts the connection but never reads, and a small HTTP server for logos.

#include <QBuffer>
#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace receipts_test {

// Listens on host:9100 and keeps what the one client sends until it closes.
class PrinterListener : public QObject {
public:
    explicit PrinterListener(const QString& host, quint16 port = 9100) {
        m_ok = m_server.listen(QHostAddress(host), port);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // drained until it gives null.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(s, &QTcpSocket::readyRead, this,
                                 [this, s] { m_data += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    // Bytes that came in with the close may still be unread, so this keeps the
                    // tail of the job. The socket is deleted later because it is still emitting
                    // this signal.
                    m_data += s->readAll();
                    ++m_closed;
                    s->deleteLater();
                });
            }
        });
    }
    bool listening() const { return m_ok; }
    const QByteArray& data() const { return m_data; }
    int connections() const { return m_connections; }
    int closed() const { return m_closed; }
    // Drops the bytes only; the connection and close counts run on.
    void clear() { m_data.clear(); }

private:
    QTcpServer m_server;
    QByteArray m_data;
    bool m_ok = false;
    int m_connections = 0;
    int m_closed = 0;
};

// Accepts connections in the kernel (listen backlog) but never reads, with a tiny receive
// buffer: a printer that has stopped taking data.
class StalledPrinter {
public:
    explicit StalledPrinter(const QString& host, quint16 port = 9100) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer is set before listen() so that the connections the kernel queues
        // inherit the small size, and a sender soon finds no more room.
        int one = 1, small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
        m_ok =
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~StalledPrinter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StalledPrinter(const StalledPrinter&) = delete;
    StalledPrinter& operator=(const StalledPrinter&) = delete;
    bool listening() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

inline QByteArray pngBytes(int w, int h, QColor color = Qt::black) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out;
}

// An HTTP server on 127.0.0.1: /logo.png and /wide.png answer pictures, /missing 404,
// /text a body that is no picture, /hang never answers until the server stops.
class LogoServer {
public:
    LogoServer() : m_square(pngBytes(1000, 1000)), m_wide(pngBytes(1000, 250)) {
        auto serve = [this](const std::string& path, const std::string& body, const char* type,
                            int status) {
            // The handler runs after serve() has returned, so path and body, which are references
            // here, are captured by copy.
            m_server.Get(path, [this, path, body, type, status](const httplib::Request&,
                                                                httplib::Response& res) {
                count(path);
                res.status = status;
                res.set_content(body, type);
            });
        };
        serve("/logo.png", m_square.toStdString(), "image/png", 200);
        serve("/wide.png", m_wide.toStdString(), "image/png", 200);
        serve("/missing", "not here", "text/plain", 404);
        serve("/text", "hello, no picture here", "text/plain", 200);
        m_server.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            count("/hang");
            std::unique_lock lock(m_mutex);
            // Waiting releases the mutex, so other requests can still be counted. The predicate
            // covers a stop flag that was set before the wait began.
            m_stop.wait(lock, [this] { return m_stopping; });
            res.status = 200;
        });
        // Binding happens here and not on the thread, so the port is known before url() can be
        // called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LogoServer() {
        {
            // The flag and the wake-up come before stop() and join(): a handler still held in
            // /hang would keep the server thread from ending, and join() would not return.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_server.stop();
        m_thread.join();
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    int hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // A path not seen yet is inserted with 0, which leaves total() unchanged.
        return m_hits[path];
    }
    int total() {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (auto& [k, v] : m_hits)
            n += v;
        return n;
    }

private:
    void count(const std::string& path) {
        std::lock_guard lock(m_mutex);
        ++m_hits[path];
    }
    QByteArray m_square, m_wide;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_stopping = false;  // under m_mutex
    std::condition_variable m_stop;
    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
};

}  // namespace receipts_test
