// The receipt printer section of SettingsScreen: connection type, Bluetooth printers, the
// network search, the address, the paper width, Save and the test print.

#include "screens/settings/printer_settings.h"

#include "core/failures.h"
#include "core/receipts/printer.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/utf8_text.h"
#include "screens/settings/settings_screen.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

using namespace printer_settings;

// The plain text format keeps a "<" or "&" in a hint from being taken for markup.
QLabel* hint(const char* text, const char* name, QWidget* parent) {
    auto* label = new QLabel(utf8Text(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    ui::setRole(label, ui::TextRole::Small);
    return label;
}

// The pixmap is drawn once, for the parent's pixel ratio at the time of the call.
QLabel* iconLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(ui::kIconSize, ui::kIconSize);
    label->setPixmap(ui::iconPixmap(QString::fromLatin1(name), ui::kIconSize, ui::kIcon,
                                    parent->devicePixelRatioF()));
    return label;
}

// A segment with its own icon while it is not chosen; the chosen one shows the check mark.
void giveIcon(QPushButton* segment, const char* name) {
    const QIcon idle = ui::icon(QString::fromLatin1(name));
    const auto update = [segment, idle](bool on) {
        // Only the way back is handled: a segment that becomes chosen is left alone here, so its
        // check mark is not overwritten.
        if (!on)
            segment->setIcon(idle);
    };
    QObject::connect(segment, &QAbstractButton::toggled, segment, update);
    // toggled() fires on changes only, so the first icon has to be set by hand.
    update(segment->isChecked());
}

// One Bluetooth printer: a radio mark, its name over its address.
class PairedRow : public ui::ListRow {
public:
    explicit PairedRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("pairedPrinter"));
        m_mark = new QLabel(this);
        m_mark->setTextFormat(Qt::PlainText);
        m_mark->setObjectName(QStringLiteral("radio"));
        m_mark->setFixedSize(ui::kIconSize, ui::kIconSize);
        setLeading(m_mark);
        // m_known is still false here, so this call gets past the early return and draws the blank
        // mark, although m_selected already is false.
        setSelected(false);
    }
    void setSelected(bool on) {
        // refreshPaired() calls this on each refresh, search progress included; a row whose state
        // is unchanged does not render its pixmap again.
        if (m_known && on == m_selected)
            return;
        m_known = true;
        m_selected = on;
        setProperty("selected", on);
        setAccessibleDescription(on ? utf8Text("Selected") : QString());
        const QString name =
            on ? QStringLiteral("radiobox-marked") : QStringLiteral("radiobox-blank");
        m_mark->setPixmap(
            ui::iconPixmap(name, ui::kIconSize, on ? ui::kBrand : ui::kIcon, devicePixelRatioF()));
    }
    bool selected() const { return m_selected; }
    QString address;

private:
    QLabel* m_mark = nullptr;
    bool m_selected = false;
    bool m_known = false;
};

// One printer the search found, with its "Use & test" button.
class FoundRow : public ui::ListRow {
public:
    explicit FoundRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("foundPrinter"));
        // The row itself takes no clicks: a print starts from its button only.
        setClickable(false);
        setLeading(iconLabel("printer", this));
        // "&&": a single "&" would mark a shortcut letter.
        use = new QPushButton(utf8Text("Use && test"), this);
        use->setObjectName(QStringLiteral("useAndTest"));
        use->setAccessibleName(utf8Text("Use & test"));
        ui::setRole(use, ui::ButtonRole::Text);
        addTrailing(use);
    }
    QPushButton* use = nullptr;
    QString address;
};

}  // namespace

// Works from its arguments alone; test() supplies the session's names. The one line is 1 × 1.0 =
// 1.0 and agrees with the receipt's total, and the payments are present as an empty list.
SettingsScreen::Json SettingsScreen::testReceipt(const QString& shop, const QString& cashier) {
    Json line = Json::object();
    line["name"] = "Test item";
    line["qty"] = 1;
    line["price"] = 1.0;
    line["total"] = 1.0;
    Json receipt = Json::object();
    receipt["shop"] = shop.toStdString();
    receipt["date"] = "Test print";
    receipt["lines"] = Json::array();
    receipt["lines"].push_back(std::move(line));
    receipt["total"] = 1.0;
    receipt["payments"] = Json::array();
    receipt["cashier"] = cashier.toStdString();
    return receipt;
}

// Sets how findPrinters() lists the network interfaces and probes an address. Call it between
// searches, since both are handed to discover() when a search starts.
void SettingsScreen::setDiscovery(ReceiptPrinter::InterfaceLister interfaces,
                                  ReceiptPrinter::Probe probe) {
    m_interfaces = std::move(interfaces);
    m_probe = std::move(probe);
}

// While a function is set, test() calls it in place of ReceiptPrinter::print(), with the same
// arguments; an empty one brings the real printer back.
void SettingsScreen::setPrinter(PrintFunction print) {
    m_print = std::move(print);
}

// The field as it stands: untrimmed, and perhaps not saved yet. savePrinter() and test() trim it
// for themselves.
QString SettingsScreen::printerAddress() const {
    return m_ip->text();
}

// Builds the Bluetooth and the Wi-Fi part side by side; refreshPrinter() later shows one of the
// two. The members set here are used by initState() and refresh(), so this must run before either.
// No stored value is read here.
QWidget* SettingsScreen::buildPrinterSection(QWidget* parent) {
    auto* section = new QFrame(parent);
    section->setObjectName(QStringLiteral("printerSection"));
    ui::makeCard(section);
    auto* items = new QVBoxLayout(section);
    items->setContentsMargins(16, 16, 16, 16);
    items->setSpacing(12);

    auto* heading = new QLabel(utf8Text("Receipt printer"), section);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("printerHeading"));
    ui::setRole(heading, ui::TextRole::Title);
    items->addWidget(heading);

    m_typeChoice = new ui::SegmentedButton(section);
    m_typeChoice->setObjectName(QStringLiteral("printerType"));
    // A segment's value is the very text that is stored, so chooseType() can write what it
    // receives without a translation.
    QPushButton* wifi = m_typeChoice->addSegment(utf8Text("Wi-Fi"), utf8Text(kWifi));
    wifi->setObjectName(QStringLiteral("typeWifi"));
    giveIcon(wifi, "wifi");
    QPushButton* bluetooth = m_typeChoice->addSegment(utf8Text("Bluetooth"), utf8Text(kBluetooth));
    bluetooth->setObjectName(QStringLiteral("typeBluetooth"));
    giveIcon(bluetooth, "bluetooth");
    connect(m_typeChoice, &ui::SegmentedButton::changed, this,
            [this](const QVariant& value) { chooseType(value.toString()); });
    items->addWidget(m_typeChoice);

    // Bluetooth: the paired printers to choose from.
    m_btPart = new QWidget(section);
    m_btPart->setObjectName(QStringLiteral("bluetoothPart"));
    auto* bt = new QVBoxLayout(m_btPart);
    bt->setContentsMargins(0, 0, 0, 0);
    bt->setSpacing(4);
    bt->addWidget(
        hint("Pair the printer in your phone's Bluetooth settings first (PIN is often "
             "7391 or 4682). Sunmi devices show their built-in printer as "
             "\"InnerPrinter\".",
             "bluetoothHint", m_btPart));
    // A layout of its own keeps the printer rows between the hint and the button, however late
    // they are added.
    m_btRows = new QVBoxLayout;
    m_btRows->setSpacing(0);
    bt->addLayout(m_btRows);
    m_btList = new QPushButton(m_btPart);
    m_btList->setObjectName(QStringLiteral("listPaired"));
    ui::setRole(m_btList, ui::ButtonRole::Text);
    m_btList->setIcon(ui::icon(QStringLiteral("refresh"), ui::kBrand));
    m_btList->setIconSize(QSize(ui::kSmallIconSize, ui::kSmallIconSize));
    // The returned task is dropped. A QCoro task starts when it is called and runs on without
    // being held, so loadBt() may outlive the page and has to guard itself.
    connect(m_btList, &QPushButton::clicked, this, [this] { loadBt(); });
    bt->addWidget(m_btList, 0, Qt::AlignLeft);
    items->addWidget(m_btPart);

    // Wi-Fi: the search, what it found, and the address.
    m_wifiPart = new QWidget(section);
    m_wifiPart->setObjectName(QStringLiteral("wifiPart"));
    auto* net = new QVBoxLayout(m_wifiPart);
    net->setContentsMargins(0, 0, 0, 0);
    net->setSpacing(8);
    auto* sub = new QLabel(utf8Text("Printer on Wi-Fi"), m_wifiPart);
    sub->setTextFormat(Qt::PlainText);
    sub->setObjectName(QStringLiteral("wifiHeading"));
    ui::setRole(sub, ui::TextRole::Body);
    QFont bold = sub->font();
    bold.setWeight(QFont::DemiBold);
    sub->setFont(bold);
    net->addWidget(sub);
    net->addWidget(
        hint("Connect the printer to the shop Wi-Fi (same network as this till), then "
             "tap Find printers. Tip: holding the printer's FEED button while "
             "switching it on prints its IP address.",
             "wifiHint", m_wifiPart));
    m_search = new ui::ProgressButton(m_wifiPart);
    m_search->setObjectName(QStringLiteral("findPrinters"));
    ui::setRole(m_search, ui::ButtonRole::Outlined);
    m_search->setIdleIcon(ui::icon(QStringLiteral("radar"), ui::kBrand));
    connect(m_search, &QPushButton::clicked, this, [this] { findPrinters(); });
    net->addWidget(m_search, 0, Qt::AlignLeft);
    m_foundRows = new QVBoxLayout;
    m_foundRows->setSpacing(0);
    net->addLayout(m_foundRows);
    m_ipField = new ui::TextField(m_wifiPart);
    m_ipField->setObjectName(QStringLiteral("printerIpField"));
    m_ipField->setLabel(utf8Text("Printer IP address"));
    m_ipField->setHint(utf8Text("e.g. 192.168.1.50"));
    m_ip = m_ipField->lineEdit();
    m_ip->setObjectName(QStringLiteral("printerIp"));
    // These hints only guide an on-screen keyboard; the text itself is not restricted.
    m_ip->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    net->addWidget(m_ipField);
    items->addWidget(m_wifiPart);

    m_widthChoice = new ui::SegmentedButton(section);
    m_widthChoice->setObjectName(QStringLiteral("paperWidth"));
    m_widthChoice->addSegment(utf8Text("58 mm"), QStringLiteral("58"))
        ->setObjectName(QStringLiteral("width58"));
    m_widthChoice->addSegment(utf8Text("80 mm"), QStringLiteral("80"))
        ->setObjectName(QStringLiteral("width80"));
    // Kept until the next Save or test print.
    connect(m_widthChoice, &ui::SegmentedButton::changed, this, [this](const QVariant& value) {
        m_width = value.toString();
        refresh();
    });
    items->addWidget(m_widthChoice);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save = new QPushButton(utf8Text("Save"), section);
    m_save->setObjectName(QStringLiteral("savePrinter"));
    ui::setRole(m_save, ui::ButtonRole::Tonal);
    // Saving is done when savePrinter() returns, so the signal can follow right here; the handlers
    // that wait for something send it themselves at their end.
    connect(m_save, &QPushButton::clicked, this, [this] {
        savePrinter();
        Q_EMIT actionFinished();
    });
    buttons->addWidget(m_save, 1);
    m_testButton = new ui::ProgressButton(section);
    m_testButton->setObjectName(QStringLiteral("testPrint"));
    ui::setRole(m_testButton, ui::ButtonRole::Outlined);
    m_testButton->setIdleIcon(ui::icon(QStringLiteral("printer"), ui::kBrand));
    // As tall as Save beside it (an outlined button alone is lower than a filled one).
    m_testButton->setSizePolicy(m_testButton->sizePolicy().horizontalPolicy(),
                                QSizePolicy::Preferred);
    connect(m_testButton, &QPushButton::clicked, this, [this] { test(); });
    buttons->addWidget(m_testButton, 1);
    items->addLayout(buttons);
    return section;
}

// Runs once, from the constructor. Each value has a try block of its own, so that a paper width
// that cannot be read, say, still lets the type and the Bluetooth address load.
void SettingsScreen::initState() {
    // Each stored value replaces its start value; a read that fails leaves the start value.
    try {
        m_ip->setText(LocalDb::get(utf8Text(kHostKey)).value_or(QString()));
    } catch (...) {
        logLetGo("reading the printer address");
    }
    try {
        // A till that has stored no width starts with 80 mm.
        m_width = LocalDb::get(utf8Text(kWidthKey)).value_or(QStringLiteral("80"));
    } catch (...) {
        logLetGo("reading the paper width");
    }
    try {
        m_type = ReceiptPrinter::type();
        // The list is fetched up front only for a till set to Bluetooth; otherwise it waits until
        // that type is chosen or the list button is pressed.
        if (m_type == QLatin1String(kBluetooth))
            loadBt();
    } catch (...) {
        logLetGo("reading the printer type");
    }
    try {
        // Read after loadBt() may have started; the constructor's refresh() follows this method
        // and marks the matching row.
        m_bt = ReceiptPrinter::btAddress();
    } catch (...) {
        logLetGo("reading the Bluetooth printer's address");
    }
}

// Draws the section from the members. The address field is left out on purpose: a refresh can come
// at any time, from search progress for instance, and must not overwrite what is being typed.
void SettingsScreen::refreshPrinter() {
    m_typeChoice->setSelected(m_type);
    // Any type but Bluetooth prints over the network.
    const bool bluetooth = m_type == QLatin1String(kBluetooth);
    m_btPart->setVisible(bluetooth);
    m_wifiPart->setVisible(!bluetooth);
    refreshPaired();
    m_btList->setText(m_paired.isEmpty() ? utf8Text("Show paired printers")
                                         : utf8Text("Refresh list"));

    m_search->setBusy(m_searching);
    // m_progress is a fraction, rounded to whole percent: 0.426 shows as 43%.
    m_search->setLabel(m_searching
                           ? utf8Text("Searching… ") +
                                 QString::number(std::lround(m_progress * 100)) + utf8Text("%")
                           : utf8Text("Find printers on Wi-Fi"));
    refreshFound();

    m_widthChoice->setSelected(m_width);
    m_testButton->setBusy(m_testPrinting);
    m_testButton->setLabel(m_testPrinting ? utf8Text("Printing…") : utf8Text("Test print"));
}

// Fits a pool of rows to m_paired. The pool only grows: with three rows and one printer, row 0 is
// filled and rows 1 and 2 are hidden; with five printers two rows are added. Rows are hidden
// rather than deleted because this also runs inside a row's own clicked() signal, through pickBt()
// and refresh().
void SettingsScreen::refreshPaired() {
    while (m_btPool.size() < m_paired.size()) {
        auto* row = new PairedRow(m_btPart);
        // The handler holds the row and reads its address at the click, since a reused row may by
        // then stand for another printer.
        connect(row, &ui::ListRow::clicked, this, [this, row] { pickBt(row->address); });
        m_btRows->addWidget(row);
        m_btPool.append(row);
    }
    for (qsizetype i = 0; i < m_btPool.size(); ++i) {
        // The pool is filled only by the loop above, which is what makes this cast valid.
        auto* row = static_cast<PairedRow*>(m_btPool[i]);
        const bool used = i < m_paired.size();
        row->setVisible(used);
        if (!used)
            continue;
        const channels::BluetoothDevice& device = m_paired[i];
        row->address = device.address;
        row->setTitle(device.name);
        row->setSubtitle(device.address);
        // With no stored address m_bt is empty and no row is marked. The comparison is exact,
        // upper and lower case included.
        row->setSelected(m_bt && *m_bt == device.address);
    }
}

// Pools its rows in the same way as refreshPaired(), here for the addresses in m_found.
void SettingsScreen::refreshFound() {
    while (m_foundPool.size() < m_found.size()) {
        auto* row = new FoundRow(m_wifiPart);
        connect(row->use, &QPushButton::clicked, this, [this, row] { useAndTest(row->address); });
        m_foundRows->addWidget(row);
        m_foundPool.append(row);
    }
    for (qsizetype i = 0; i < m_foundPool.size(); ++i) {
        auto* row = static_cast<FoundRow*>(m_foundPool[i]);
        const bool used = i < m_found.size();
        row->setVisible(used);
        if (!used)
            continue;
        row->address = m_found[i];
        row->setTitle(utf8Text("Printer at ") + m_found[i]);
    }
}

// Shows a message in two places: the status line, where it stays until m_status changes, and a
// snack bar that goes by itself. It redraws the whole page on the way, so a caller must bring the
// other members up to date first if they are to show.
void SettingsScreen::tell(const QString& message, bool error) {
    m_status = message;
    refresh();
    ui::SnackOptions options;
    options.floating = true;
    options.error = error;
    options.durationMs = error ? kErrorMs : kNoteMs;
    if (error)
        options.background = ui::kSettingsErrorSnack;
    ui::showSnack(this, message, options);
}

// The type is stored as soon as it is chosen, while the address and the width wait for Save or a
// test print. If storing fails, the error is told and the page keeps the new choice.
void SettingsScreen::chooseType(const QString& value) {
    m_type = value;
    try {
        LocalDb::set(utf8Text(kTypeKey), value);
    } catch (const std::exception&) {
        tell(failureText(std::current_exception()), true);
    }
    if (value == QLatin1String(kBluetooth))
        loadBt();
    // Swaps the two parts at once; the paired printers follow when loadBt() has its answer.
    refresh();
}

// Stored at once, like the type. The refresh moves the radio mark, as each row compares its own
// address with m_bt.
void SettingsScreen::pickBt(const QString& address) {
    m_bt = address;
    try {
        LocalDb::set(utf8Text(kBtKey), address);
    } catch (const std::exception&) {
        tell(failureText(std::current_exception()), true);
    }
    refresh();
}

// Stores the address and the width, and tells the outcome itself, so callers add no message. The
// result says whether both were written; test() prints only then. The type and the Bluetooth
// printer are not written here, since they are stored when chosen.
bool SettingsScreen::savePrinter() {
    const QString host = m_ip->text().trimmed();
    try {
        // A field holding only spaces trims to nothing and is passed on as no value rather than as
        // an empty text.
        LocalDb::set(utf8Text(kHostKey),
                     host.isEmpty() ? std::nullopt : std::optional<QString>(host));
        LocalDb::set(utf8Text(kWidthKey), m_width);
    } catch (const std::exception&) {
        tell(utf8Text("The printer settings could not be saved: ") +
                 failureText(std::current_exception()),
             true);
        return false;
    }
    tell(utf8Text(kSaved));
    return true;
}

// The field is filled first because test() takes the address from there, both for its check and
// for saving.
void SettingsScreen::useAndTest(const QString& address) {
    m_ip->setText(address);
    test();
}

// Saves before it prints, because the printer reads its settings from the stored entries: a newly
// typed address would otherwise not be used. m_testPrinting is raised before the first wait and
// lowered at the end, whether the save, the print or neither failed.
QCoro::Task<void> SettingsScreen::test() {
    // Also covers "Use & test" while a test print runs.
    if (m_testPrinting)
        co_return;
    QPointer<SettingsScreen> self(this);
    // Bluetooth needs no address here. The check comes before m_testPrinting is raised, so this
    // exit has nothing to reset.
    if (m_type != QLatin1String(kBluetooth) && m_ip->text().trimmed().isEmpty()) {
        tell(utf8Text(kNoAddress), true);
        Q_EMIT actionFinished();
        co_return;
    }
    m_testPrinting = true;
    refresh();
    try {
        // After a failed save the error is already on screen; nothing is printed and control falls
        // through to the reset below.
        if (savePrinter()) {
            QString shop = QStringLiteral("Shop");
            try {
                shop = Session::I().shopName();
            } catch (...) {
                // Bootstrap data of the wrong kind: the receipt says "Shop".
                logLetGo("reading the shop's name");
            }
            // Lives in the coroutine's frame, so it is still there while the print is awaited.
            const Json receipt = testReceipt(shop, Session::I().cashier());
            // Printing answers a message instead of failing.
            QCoro::Task<std::optional<QString>> printing =
                m_print ? m_print(receipt, true) : ReceiptPrinter::print(receipt, true);
            const std::optional<QString> message = co_await std::move(printing);
            // The page may have been closed during the print. From here on no member may be
            // touched then, not even the busy flag.
            if (!self)
                co_return;
            // A text is the reason the print failed; no text means that the receipt went out.
            if (message)
                tell(*message, true);
            else
                tell(utf8Text(kTestSent));
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        tell(failureText(std::current_exception()), true);
    } catch (...) {
        if (!self)
            co_return;
    }
    // tell() has drawn the page with the flag still raised, so it takes this further refresh to
    // bring the button out of its busy look.
    m_testPrinting = false;
    refresh();
    Q_EMIT actionFinished();
}

// The latest request wins. If a second call starts while the first still waits, m_btLoads is 2;
// the first then finds its ticket 1 outdated and leaves without touching the page or sending
// actionFinished(), whichever answer comes first.
QCoro::Task<void> SettingsScreen::loadBt() {
    QPointer<SettingsScreen> self(this);
    const int ticket = ++m_btLoads;
    QList<channels::BluetoothDevice> devices;
    try {
        devices = co_await ReceiptPrinter::pairedBluetooth();
    } catch (...) {
        // Never fails: no printers then.
        logLetGo("listing the paired printers");
    }
    if (!self || ticket != m_btLoads)
        co_return;
    m_paired = devices;
    // m_status is shared by the whole page, so a list with printers in it also clears an older
    // message from another action.
    if (devices.isEmpty())
        m_status = utf8Text(kNonePaired);
    else
        m_status.reset();
    refresh();
    Q_EMIT actionFinished();
}

QCoro::Task<void> SettingsScreen::findPrinters() {
    if (m_searching)
        co_return;
    QPointer<SettingsScreen> self(this);
    m_searching = true;
    // Emptied before the refresh, so that the rows of the last search are gone while the new one
    // runs.
    m_found.clear();
    m_progress = 0;
    m_status.reset();
    refresh();
    // Holds the guarded pointer instead of "this", as a report may come after the page has closed.
    // Each report goes through refresh(), which asks about the fingerprint too; checkFingerprint()
    // merges such overlapping requests.
    const ReceiptPrinter::Progress onProgress = [self](double done) {
        if (!self)
            return;
        self->m_progress = done;
        self->refresh();
    };
    QStringList found;
    bool failed = false;
    try {
        found = co_await ReceiptPrinter::discover(onProgress, m_interfaces, m_probe);
    } catch (...) {
        // Only the list of the machine's network connections can fail.
        failed = true;
    }
    if (!self)
        co_return;
    // Lowered before tell() or refresh() below, so that either one draws the search button idle
    // again.
    m_searching = false;
    if (failed) {
        tell(utf8Text(kSearchFailed), true);
    } else {
        m_found = found;
        if (found.isEmpty())
            m_status = utf8Text(kNoneFound);
        else
            m_status.reset();
        refresh();
    }
    Q_EMIT actionFinished();
}
