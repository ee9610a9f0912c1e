/*
 * Gathers the bytes of each connection until the sender hangs up, then decodes them into text and
 * prints them as one receipt.
 */
#include "demo_printer.h"

#include "support/escpos_text.h"

#include <QByteArray>
#include <QTcpSocket>

#include <memory>

namespace demo {

Printer::Printer(FILE* out, QObject* parent) : QObject(parent), m_out(out) {
    connect(&m_server, &QTcpServer::newConnection, this, &Printer::accept);
}

bool Printer::listen(const QHostAddress& address) {
    return m_server.listen(address, kPort);
}

void Printer::accept() {
    // One newConnection signal can stand for several waiting connections, so the loop empties the
    // queue.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket's two handlers share this buffer, which is freed once the deleted socket has
        // dropped them.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket,
                [socket, received] { received->append(socket->readAll()); });
        // A till that only looks for printers connects and goes without sending anything.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, received] {
            // Takes the bytes still unread when the connection ends, or the receipt could lose its
            // tail.
            received->append(socket->readAll());
            socket->deleteLater();
            if (received->isEmpty())
                return;
            const std::string text =
                support::escposText(std::string_view(received->constData(), received->size()));
            std::fprintf(m_out, "---------------- receipt printer ----------------\n%s",
                         text.c_str());
            if (!text.empty() && text.back() != '\n')
                std::fputc('\n', m_out);
            std::fprintf(m_out, "-------------------------------------------------\n");
            std::fflush(m_out);
        });
    }
}

}  // namespace demo
