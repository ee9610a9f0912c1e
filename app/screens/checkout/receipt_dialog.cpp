/*
 * Shows the end of a sale or an earlier receipt and runs the print, share and chat actions on one
 * JSON record. open() makes the popup, puts the view inside and waits until it closes; after a
 * sale it also starts the first print. The actions are coroutines: print() and shareFile() report
 * through m_status, which refresh() puts on screen, and whatsApp() works without a status. The
 * view can be deleted while one of them waits, so each holds a QPointer to it. The static
 * functions at the end need no dialog and turn a record into chat text, a number and a link.
 */
#include "screens/checkout/receipt_dialog.h"

#include "core/failures.h"
#include "core/json_members.h"
#include "core/money.h"
#include "core/phone.h"
#include "core/receipts/printer.h"
#include "core/receipts/receipt_fields.h"
#include "core/receipts/receipt_file.h"
#include "core/receipts/vendor.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "ui/fit_label.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

// The change to give, as large as the sign-in page's product name.
constexpr int kChangePixels = 30;

using receipt_fields::textOf;

constexpr int kTickSize = 64;
constexpr int kReceiptIconSize = 48;
constexpr int kActionIconSize = 18;

// A member of the record; absent and null both count as missing.
using json_members::memberOf;

// A missing member and an empty text both come back as an empty string. A caller that must tell
// them apart asks memberOf() itself, as build() does for the invoice.
QString textAt(const ReceiptDialog::Json& map, const char* key) {
    const ReceiptDialog::Json* v = memberOf(map, key);
    return v ? textOf(*v) : QString();
}

// Amounts that are absent (or not numbers) count as 0.
double amountAt(const ReceiptDialog::Json& map, const char* key) {
    const ReceiptDialog::Json* v = memberOf(map, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

// Returns a reference into map, or to one shared empty array when the member is missing or is no
// array. That array is static because a local one would be gone before the caller's loop reads it.
// The caller must keep map alive while it uses the result.
const ReceiptDialog::Json& listAt(const ReceiptDialog::Json& map, const char* key) {
    static const ReceiptDialog::Json empty = ReceiptDialog::Json::array();
    const ReceiptDialog::Json* v = memberOf(map, key);
    return v && v->is_array() ? *v : empty;
}

QPushButton* actionButton(QWidget* parent, const char* name, const QString& text,
                          const QString& iconName, const QColor& iconColor) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    ui::setRole(button, ui::ButtonRole::Outlined);
    button->setIcon(ui::icon(iconName, iconColor));
    button->setIconSize(QSize(kActionIconSize, kActionIconSize));
    return button;
}

}  // namespace

QCoro::Task<void> ReceiptDialog::open(QWidget* owner, Json receipt, double change, bool reprint) {
    if (!owner)
        co_return;
    auto* dialog = new ui::Dialog(owner, QString());
    dialog->setObjectName(QStringLiteral("receiptDialogPopup"));
    dialog->setBarrierDismissible(reprint);
    ui::Answer<bool> closed = dialog->answer<bool>();
    auto* view = new ReceiptDialog(dialog, std::move(receipt), change, reprint);
    dialog->content()->addWidget(view);
    dialog->open();
    // The print is started but not awaited: QCoro runs it up to its first wait and lets it finish
    // by itself, so a slow printer does not hold up the return of open() once the dialog is
    // closed.
    if (!reprint)
        view->print(true);
    co_await closed;
}

// build() has to run before refresh(), which writes to the status label and the print button that
// build() makes.
ReceiptDialog::ReceiptDialog(ui::Dialog* dialog, Json receipt, double change, bool reprint)
    : QWidget(dialog->panel()),
      m_dialog(dialog),
      m_receipt(std::move(receipt)),
      m_change(change),
      m_reprint(reprint) {
    setObjectName(QStringLiteral("receiptDialog"));
    // Read once, so the note about a later upload keeps telling how the sale was saved, even if
    // the connection returns while the dialog is open.
    m_offline = !reprint && !Session::I().online();
    build();
    refresh();
}

void ReceiptDialog::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAlignment(Qt::AlignCenter);
    const qreal dpr = devicePixelRatioF();
    if (m_reprint)
        icon->setPixmap(
            ui::iconPixmap(QStringLiteral("receipt"), kReceiptIconSize, ui::kBrand, dpr));
    else
        icon->setPixmap(
            ui::iconPixmap(QStringLiteral("check-circle"), kTickSize, ui::kSuccess, dpr));
    column->addWidget(icon);

    QString titleText = utf8Text("Sale complete");
    if (m_reprint) {
        titleText = utf8Text("Receipt");
        const QString invoice = textAt(m_receipt, "invoice");
        if (memberOf(m_receipt, "invoice"))
            titleText += QLatin1Char(' ') + invoice;
    }
    auto* title = new QLabel(titleText, this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    ui::setRole(title, ui::TextRole::Headline);
    column->addWidget(title);

    QString symbol = QStringLiteral("GH₵");
    // A symbol that cannot be read must not keep the dialog from appearing after a completed sale,
    // so the failure is logged and the sign set above stays.
    try {
        symbol = Session::I().symbol();
    } catch (...) {
        logLetGo("reading the currency symbol");
    }
    // A reprint shows the record's date and total and ignores m_change. After a sale the change
    // line appears only above 0, so an exact payment shows none.
    if (m_reprint) {
        auto* line = new QLabel(textAt(m_receipt, "date") + utf8Text(" · ") +
                                    money(amountAt(m_receipt, "total"), symbol),
                                this);
        line->setObjectName(QStringLiteral("reprintLine"));
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        ui::setRole(line, ui::TextRole::Muted);
        column->addWidget(line);
    } else if (m_change > 0) {
        // Large, and smaller where a seven-figure amount would not fit the dialog.
        auto* change = new ui::FitLabel(kChangePixels, this);
        change->setText(utf8Text("Give change: ") + money(m_change, symbol));
        change->setObjectName(QStringLiteral("giveChange"));
        change->setTextFormat(Qt::PlainText);
        change->setAlignment(Qt::AlignCenter);
        column->addWidget(change);
    }
    if (m_offline) {
        auto* offline =
            new QLabel(utf8Text("Saved on this till. It uploads when the internet is back."), this);
        offline->setTextFormat(Qt::PlainText);
        offline->setObjectName(QStringLiteral("savedOffline"));
        offline->setAlignment(Qt::AlignCenter);
        offline->setWordWrap(true);
        column->addWidget(offline);
    }

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    column->addWidget(m_statusLabel);

    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("actions"));
    auto* flow = new ui::FlowLayout(actions, 8, 8);
    flow->setCentred(true);
    flow->setContentsMargins(0, 4, 0, 0);
    QPushButton* chat = actionButton(actions, "whatsApp", utf8Text("WhatsApp text"),
                                     QStringLiteral("whatsapp"), ui::kWhatsApp);
    connect(chat, &QPushButton::clicked, this, [this] { whatsApp(); });
    QPushButton* image = actionButton(actions, "shareImage", utf8Text("Image (JPG)"),
                                      QStringLiteral("image"), ui::kBrand);
    connect(image, &QPushButton::clicked, this, [this] { shareFile(false); });
    QPushButton* pdf = actionButton(actions, "sharePdf", utf8Text("PDF"),
                                    QStringLiteral("file-pdf-box"), ui::kBrand);
    connect(pdf, &QPushButton::clicked, this, [this] { shareFile(true); });
    m_print =
        actionButton(actions, "print", utf8Text("Print"), QStringLiteral("printer"), ui::kBrand);
    connect(m_print, &QPushButton::clicked, this, [this] { print(false); });
    auto* done = new QPushButton(m_reprint ? utf8Text("Close") : utf8Text("New sale"), actions);
    done->setObjectName(QStringLiteral("done"));
    ui::setRole(done, ui::ButtonRole::Filled);
    connect(done, &QPushButton::clicked, m_dialog, &ui::Popup::dismiss);
    // The buttons of one row share one height, whether they show an icon or not.
    int height = 0;
    // The first pass finds the tallest button, the second gives that height to each as a minimum:
    // hints of 36 and 40 make them all at least 40 high. ensurePolished() comes first because the
    // style's font and padding change the size hint.
    for (QPushButton* b : {chat, image, pdf, m_print, done}) {
        b->ensurePolished();
        height = std::max(height, b->sizeHint().height());
    }
    for (QPushButton* b : {chat, image, pdf, m_print, done}) {
        b->setMinimumHeight(height);
        flow->addWidget(b);
    }
    column->addWidget(actions);
}

// Brings the widgets in line with m_status and m_printing, so it has to follow a change to either.
// An absent status hides the label, which then takes no room in the column.
void ReceiptDialog::refresh() {
    m_statusLabel->setText(m_status.value_or(QString()));
    m_statusLabel->setVisible(m_status.has_value());
    m_print->setEnabled(!m_printing);
    // The dialog follows its content's size.
    QTimer::singleShot(0, m_dialog, [dialog = QPointer<ui::Dialog>(m_dialog)] {
        if (dialog && dialog->isOpen())
            dialog->setFullHeight(false);
    });
}

// ---- Printing ----

QCoro::Task<void> ReceiptDialog::print(bool autoPrint) {
    if (m_printing)
        co_return;
    QPointer<ReceiptDialog> self(this);
    if (autoPrint) {
        bool set = true;
        try {
            set = ReceiptPrinter::configured();
        } catch (...) {
            // Unreadable settings: the print itself says what is wrong.
            logLetGo("reading the printer settings");
        }
        // Only a clear no ends the automatic print, and silently: no status and no actionEnded().
        // A click on Print skips this test.
        if (!set)
            co_return;
    }
    m_printing = true;
    m_status = utf8Text("Printing…");
    refresh();
    // The sale's own print opens the drawer; later ones only when change is due; a reprint
    // never does.
    const bool openDrawer = !m_reprint && (m_change > 0 || autoPrint);
    // Nothing in result means success and becomes "Receipt printed" below; a text is the reason
    // for a failure. A throw is turned into such a text too, so both kinds of failure reach the
    // same status line.
    std::optional<QString> result;
    try {
        result = co_await ReceiptPrinter::print(m_receipt, openDrawer);
    } catch (...) {
        result = utf8Text("Printing failed: ") + failureText(std::current_exception());
    }
    // The view may have been deleted while the printer worked, so no member may be touched before
    // this test.
    if (!self)
        co_return;
    m_printing = false;
    m_status = result.value_or(utf8Text("Receipt printed"));
    refresh();
    Q_EMIT actionEnded();
}

// ---- Files ----

QCoro::Task<void> ReceiptDialog::shareFile(bool pdf) {
    QPointer<ReceiptDialog> self(this);
    m_status = utf8Text("Preparing receipt…");
    refresh();
    try {
        const ReceiptFile::Files files = co_await ReceiptFile::files(m_receipt);
        // The PDF is the starting choice, and only a wanted picture that exists replaces it. When
        // the JPG is asked for but files.jpg is empty, path and type stay those of the PDF and
        // note says why. The two must change together, or the file would be shared under the wrong
        // type.
        QString path = files.pdf;
        QString type = QStringLiteral("application/pdf");
        std::optional<QString> note;
        if (!pdf && !files.jpg.isEmpty()) {
            path = files.jpg;
            type = QStringLiteral("image/jpeg");
        } else if (!pdf) {
            // Without a picture the PDF still carries the receipt.
            note = utf8Text("The picture could not be made (") + files.imageError +
                   utf8Text("), so the PDF is shared instead.");
        }
        if (self) {
            // Without a note this removes "Preparing receipt…" and hides the label.
            m_status = note;
            refresh();
        }
        const QString text = utf8Text("Receipt from ") + textAt(m_receipt, "shop");
        co_await Session::I().platform().shareSheet.shareFile(path, type, text);
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (self) {
            m_status = utf8Text("Could not make the receipt file: ") + failure;
            refresh();
        }
    }
    if (self)
        Q_EMIT actionEnded();
}

// ---- WhatsApp ----

QCoro::Task<void> ReceiptDialog::whatsApp() {
    QPointer<ReceiptDialog> self(this);
    try {
        Session& session = Session::I();
        // Text and number are made before the first wait; nothing after it reads the record again.
        const QString text = receiptText(m_receipt, session.currencyCode());
        const std::optional<QString> number =
            chatNumber(textAt(m_receipt, "customer_phone"), session.dial());
        // Stays false without a usable number or when the launcher reports that it did not open
        // the link. In both cases the text goes to the share sheet, where the receiver can be
        // picked by hand. A throw skips that second way.
        bool opened = false;
        if (number)
            opened = co_await session.platform().urlLauncher.launch(chatLink(*number, text));
        if (!opened)
            co_await session.platform().shareSheet.shareText(text);
    } catch (...) {
        // A launcher or share sheet that fails outright ends the action without a word.
        logLetGo("sending the receipt");
    }
    if (self)
        Q_EMIT actionEnded();
}

// The order of the tests matters. With dialling code 233, "024 000 0000" starts with 0, which the
// code replaces: 233240000000. "24 000 0000" has nine digits and gets the code in front, with the
// same result. An international number is returned before these tests, so one of nine digits does
// not get a second code. Other lengths pass unchanged.
std::optional<QString> ReceiptDialog::chatNumber(const QString& phone, const QString& dial) {
    // The parameter phone does not hide the namespace of the same name here: before :: the
    // language looks only for namespaces, types and templates.
    const phone::Digits number = phone::digitsOf(phone);
    const QString& digits = number.digits;
    if (digits.size() < 9)
        return std::nullopt;
    if (number.international)
        return digits;
    if (digits.startsWith(QLatin1Char('0')))
        return dial + digits.mid(1);
    if (digits.size() == 9)
        return dial + digits;
    return digits;
}

// The number goes in unencoded, so it has to be plain digits. In the text a line break becomes %0A
// and an & in a shop name becomes %26; left as it is, the & would end the message early.
QString ReceiptDialog::chatLink(const QString& number, const QString& text) {
    // Percent-encoded as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
    return QStringLiteral("https://wa.me/") + number + QStringLiteral("?text=") +
           QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// ---- The plain-text receipt ----

QString ReceiptDialog::receiptText(const Json& r, const QString& currencyCode) {
    const QString symbol = currencyCode + QLatin1Char(' ');
    auto amount = [&](double v) { return money(v, symbol); };
    // One entry for each line, joined at the end; an empty entry makes a blank line. A record with
    // gaps still gives a whole text, with 0 for a missing total.
    QStringList out;
    out << QLatin1Char('*') + textAt(r, "shop") + QLatin1Char('*');
    out << textAt(r, "date");
    if (memberOf(r, "invoice"))
        out << utf8Text("Receipt ") + textAt(r, "invoice");
    else if (memberOf(r, "ref"))
        out << utf8Text("Receipt ref ") + textAt(r, "ref");
    out << QString();
    for (const Json& line : listAt(r, "lines")) {
        out << ReceiptFile::quantityText(amountAt(line, "qty")) + utf8Text(" x ") +
                   textAt(line, "name") + utf8Text("  ") +
                   money(amountAt(line, "total"), QString());
        QStringList serials;
        for (const Json& s : listAt(line, "serials"))
            serials << textOf(s);
        if (!serials.isEmpty())
            out << utf8Text("   IMEI/Serial: ") + serials.join(utf8Text(", "));
    }
    out << QString();
    const double discount = amountAt(r, "discount");
    // Discount, change and balance are written only above 0. A total of 80 with 50 paid and 30 due
    // lists the total, the 50 and a balance of 30, but no change.
    if (discount > 0)
        out << utf8Text("Discount: -") + amount(discount);
    out << utf8Text("*TOTAL: ") + amount(amountAt(r, "total")) + QLatin1Char('*');
    for (const Json& p : listAt(r, "payments"))
        out << textAt(p, "name") + utf8Text(": ") + amount(amountAt(p, "amount"));
    const double change = amountAt(r, "change");
    if (change > 0)
        out << utf8Text("Change: ") + amount(change);
    const double due = amountAt(r, "due");
    if (due > 0)
        out << utf8Text("Balance owed: ") + amount(due);
    const QString phone = textAt(r, "phone");
    if (!phone.isEmpty())
        out << QString() << utf8Text("Questions? Call ") + phone;
    out << utf8Text("Thank you for shopping with us!");
    out << utf8Text("_Powered by ") + QString::fromLatin1(vendor::kWebDomain) + QLatin1Char('_');
    return out.join(QLatin1Char('\n'));
}
