#pragma once
// The till's sync status chip and the account actions around it: what the chip says for the
// session's state, the sign-in-again dialog (password or fingerprint), the one-time fingerprint
// offer and the branch switch. The chip's look is plain data here; the actions are members of
// TillScreen (till_status.cpp).

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QString>

#include <corvane/json.h>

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

}  // namespace till
