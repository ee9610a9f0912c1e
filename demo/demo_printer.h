#pragma once
// The demo shop's receipt printer: listens on a loopback address at the thermal printers' port
// 9100, reads what each connection sends, and writes it to standard output as text, decoded
// from its ESC/POS commands, between two rules.

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <cstdio>

namespace demo {

class Printer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 9100;

    explicit Printer(FILE* out, QObject* parent = nullptr);
    // False when the address cannot be listened on (in use, or not a local address).
    bool listen(const QHostAddress& address);
    QString errorString() const { return m_server.errorString(); }

private:
    void accept();

    FILE* m_out;
    QTcpServer m_server;
};

}  // namespace demo
