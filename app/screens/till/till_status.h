#pragma once
// The till's sync status chip and the account actions around it: what the chip says for the
// session's state, and TillStatus, the status part of the till, with the flows the chip starts
// (the sign-in-again dialog, by password or fingerprint) and the one-time fingerprint offer.
// The branch switch, which changes the till's sales, is a TillScreen member (till_status.cpp).

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <corvane/json.h>

#include <functional>
#include <optional>

namespace till {

using Json = nlohmann::ordered_json;

enum class SyncState { Expired, Offline, Syncing, Uploading, Slow, Online };

struct StatusLook {
    SyncState state = SyncState::Online;
    QString text;
    QString icon;
    QColor colour;
};

// The first state that applies, in the order expired, offline, syncing, waiting, slow.
StatusLook statusLook(bool expired, bool online, bool syncing, int waiting, bool slow);
// Whether the system is set to write times of day on the 12-hour clock.
bool systemClockIs12Hour();
// "Tap to see sales" before the first sync, else "Last synced 14:05. Tap to see sales." (or
// "2:05 PM" on a system set to the 12-hour clock).
QString statusTip(const std::optional<QDateTime>& lastSync);
QString statusTip(const std::optional<QDateTime>& lastSync, bool twelveHour);
// The sign-in-again dialog's sentence for the user record.
QString reauthText(const Json& user);
// The host part of the server address, or the whole address when it is not one.
QString serverHost(const QString& server);
// The login the signed-in user signs in with: the e-mail, else the phone, else "".
QString loginOf(const Json& user);

// A pill with an icon and a bold text: tinted for the plain states, solid red for an expired
// sign-in.
class StatusChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit StatusChip(QWidget* parent = nullptr);
    void display(const StatusLook& look, const QString& tip);
    const StatusLook& look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusLook m_look;
};

// The status part of the till: the chip in its place, brought in line with the session, and
// the flows it starts. A tap on the chip opens the sign-in-again dialog when the sign-in has
// expired, else the sales history. Dialogs open over the host, which owns this part; results
// are told through snack.
class TillStatus : public QObject {
    Q_OBJECT
public:
    TillStatus(QWidget* host, QWidget* place, std::function<void(const QString&)> snack);
    StatusChip* chip() const { return m_chip; }
    // Shows the session's state on the chip.
    void refresh();
    // The one-time offer of fingerprint sign-in after a password sign-in.
    QCoro::Task<void> offerBiometric();

private:
    void tapped();
    QCoro::Task<void> reauth();

    QWidget* m_host;
    StatusChip* m_chip;
    std::function<void(const QString&)> m_snack;
};

}  // namespace till
