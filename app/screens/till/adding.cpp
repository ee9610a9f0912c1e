/*
 * Brings a product into the active sale. A variable product goes through a sheet of its variants
 * and comes back to add() as the chosen one; the others pass the amount limit, the expiry check
 * and the stock check before a line is raised or appended, and a serial number may be asked for
 * last. The free functions supply wording and arithmetic and touch no widgets. The coroutines can
 * be suspended while a dialog or sheet is open, so after such a wait they test a QPointer before
 * using the screen again.
 */
#include "screens/till/adding.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/product_search.h"
#include "core/store/products.h"
#include "screens/till/till_screen.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace till {

// A missing key, a null and a number stored as text all give the fallback, so callers need no
// check of their own.
double numberOf(const Json& row, const char* key, double fallback) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

QString textOf(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString();
}

// Whole stock is written without decimals and other stock with two: 3 gives "3", 2.5 gives "2.50".
QString stockMessage(double stock, const QString& name, bool severalOpen) {
    QString amount = std::floor(stock) == stock ? QString::number(stock, 'f', 0)
                                                : QString::number(stock, 'f', 2);
    // A tiny negative such as -0.001 rounds to "-0.00"; the sign is dropped then, while a real -3
    // keeps it.
    if (amount.startsWith(QLatin1Char('-')) && amount.toDouble() == 0)
        amount.remove(0, 1);
    return QStringLiteral("Only ") + amount + QStringLiteral(" of ") + name +
           QStringLiteral(" in stock") +
           (severalOpen ? QStringLiteral(" (open sales included)") : QString()) +
           QStringLiteral(".");
}

// Counts full spans of 24 hours, not calendar dates: 36 hours ahead gives 1 and 23 hours ahead
// gives 0.
int daysUntil(const QDateTime& now, const QDateTime& expiry) {
    const qint64 seconds = now.secsTo(expiry);
    return int(seconds / 86400);  // integer division cuts toward zero
}

// Gives no note above 30 days. Exactly 30 still gives one, 1 reads "in 1 day", and zero or less
// reads "today".
std::optional<QString> expiryNote(const QString& name, int days) {
    if (days > 30)
        return std::nullopt;
    const QString when = days <= 0
                             ? QStringLiteral("today")
                             : QStringLiteral("in %1 day%2").arg(days).arg(days == 1 ? "" : "s");
    return name + QStringLiteral(": the oldest stock expires ") + when +
           QStringLiteral(". Sell it first.");
}

QString expiredStockText(double expired, const QString& name) {
    return qtyText(expired) + QStringLiteral(" of ") + name +
           QStringLiteral(" in stock have expired. Check the date on the pack before you sell it.");
}

// With the parent "Shirt", "Shirt - Red,XL" becomes "Red / XL". A name without that prefix is
// returned whole, its commas untouched.
QString variantLabel(const QString& parentName, const QString& variantName) {
    const QString prefix = parentName + QStringLiteral(" - ");
    if (!variantName.startsWith(prefix))
        return variantName;
    return variantName.mid(prefix.size()).replace(QLatin1Char(','), QStringLiteral(" / "));
}

// An empty result means the product may be added. lineQty is the quantity the line would reach,
// not the amount being added.
std::optional<QString> amountRefusal(const Json& product, double lineQty) {
    const QString name = textOf(product, "name");
    const double price = numberOf(product, "price");
    // A wholesale price that is absent or not a number does not block the sale; one that is a
    // number must be a sale amount too.
    const auto wholesale = product.find("wholesale_price");
    const bool wholesaleOk = wholesale == product.end() || !wholesale->is_number() ||
                             isSaleAmount(wholesale->get<double>());
    if (!isSaleAmount(price) || !wholesaleOk)
        return name + QStringLiteral(" has a price this till cannot sell. Correct it in Products.");
    // Tests the line's total as well as the unit price: 4 at 2.50 is tested as 10.00. A quantity
    // that is not finite is refused before it is multiplied.
    if (!std::isfinite(lineQty) || !isSaleAmount(price * lineQty))
        return qtyText(lineQty) + QStringLiteral(" of ") + name +
               QStringLiteral(" is more than one sale can take.");
    return std::nullopt;
}

}  // namespace till

using till::numberOf;
using till::textOf;

// ---- The road of an item into the active sale ----

QCoro::Task<void> TillScreen::add(Json product, double times) {
    // Standard exceptions from any step, the variant path included, end here in the log, so the
    // caller's await finishes normally.
    try {
        QPointer<TillScreen> self(this);
        const QString type = textOf(product, "product_type");
        if (type == QLatin1String("variable")) {
            // The parent itself gets no line. pickVariant() calls add() again with the chosen
            // variant and the same times, so the variant passes every check below.
            co_await pickVariant(std::move(product), times);
            co_return;
        }
        const QString xid = textOf(product, "xid");
        const QString name = textOf(product, "name");
        // With 3 held and 2 more asked for, 5 is tested. This comes before the expiry question, so
        // nobody has to answer for an item that is then refused.
        if (auto refused = till::amountRefusal(product, held(xid) + times)) {
            snack(*refused);
            co_return;
        }
        const bool expiryFine = co_await expiryOk(product);
        if (!self || !expiryFine)
            co_return;

        if (type != QLatin1String("service")) {
            const double stock = numberOf(product, "stock");
            // held() is asked again here, because the sales may have changed while the expiry
            // question was open.
            if (held(xid) + times > stock) {
                snack(till::stockMessage(stock, name, m_sales.count() > 1));
                // Too little stock only warns: with stock 2, 2 held and 1 more, the message shows
                // and the line still goes to 3. With stock at zero or below the item is not added.
                if (!(stock > 0))
                    co_return;
            }
        }

        // Taken after the waits, so the line goes into the sale that is active now. The same
        // handle finds that sale again after the serial question, even if another has become
        // active.
        const till::OpenSales::TicketPtr sale = m_sales.activePtr();
        // Set inside the callback, which must have run before at(lineIndex) reads it; -1 is no
        // valid index.
        int lineIndex = -1;
        setState([&] {
            QList<CartLine>& lines = sale->lines();
            // A product already in the sale has its first line raised instead of getting a second
            // one. The return leaves only the callback, not add().
            for (int i = 0; i < lines.size(); ++i) {
                if (textOf(lines[i].product(), "xid") == xid) {
                    lines[i].setQty(lines[i].qty() + times);
                    lineIndex = i;
                    return;
                }
            }
            lines.append(CartLine(product, times));
            lineIndex = int(lines.size()) - 1;
        });
        // A desktop till has no haptic click.

        const CartLine& line = sale->lines().at(lineIndex);
        // Asks only while the line has fewer serials than units: quantity 2 with one serial asks,
        // with two it does not.
        if (!has(QStringLiteral("serials")) || !line.tracksSerial() ||
            !(line.qty() > double(line.serials().size())))
            co_return;
        // The reference "line" must not be used after this wait, since the list may change
        // meanwhile. Without a serial the item stays in the sale.
        const std::optional<QString> answer = co_await askSerial(line.name());
        if (!self || !answer || answer->isEmpty())
            co_return;
        // The line is found again: the first line of the product in that sale, if it is open.
        if (!m_sales.contains(sale))
            co_return;
        CartLine* target = nullptr;
        for (CartLine& l : sale->lines()) {
            if (textOf(l.product(), "xid") == xid) {
                target = &l;
                break;
            }
        }
        if (!target)
            co_return;
        // Put in capitals before the duplicate check, so "ab12" and "AB12" count as the same
        // serial.
        const QString serial = answer->toUpper();
        // No serial twice anywhere: not on another line, nor on this one.
        if (m_sales.serialInUse(serial)) {
            snack(serial + QStringLiteral(" is already in an open sale."));
            co_return;
        }
        // The target pointer still holds here because nothing is awaited between finding the line
        // and changing it.
        setState([&] {
            QStringList serials = target->serials();
            serials.append(serial);
            target->setSerials(serials);
        });
    } catch (const std::exception& e) {
        qWarning("adding an item failed: %s", e.what());
    }
}

// Answers whether the item may be added. The product is taken by value so that the coroutine has
// its own copy across the wait.
QCoro::Task<bool> TillScreen::expiryOk(Json product) {
    if (!has(QStringLiteral("expiry")))
        co_return true;
    const QString name = textOf(product, "name");
    const double expired = numberOf(product, "expired_qty");
    // Expired stock needs an explicit decision, and this branch returns from it, so the softer
    // note below is not shown as well.
    if (expired > 0) {
        QPointer<TillScreen> self(this);
        auto* dialog = new ui::Dialog(this, QStringLiteral("Expired stock"));
        dialog->setObjectName(QStringLiteral("expiredDialog"));
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(dialog->panel());
        icon->setPixmap(
            ui::iconPixmap(QStringLiteral("alert"), 28, ui::kError, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(till::expiredStockText(expired, name), dialog->panel());
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("message"));
        text->setWordWrap(true);
        row->addWidget(icon);
        row->addWidget(text, 1);
        dialog->content()->addLayout(row);
        dialog->addButton(QStringLiteral("Don't sell"), ui::ButtonRole::Text, QVariant(false))
            ->setObjectName(QStringLiteral("dontSell"));
        dialog
            ->addButton(QStringLiteral("This one is fine"), ui::ButtonRole::Filled, QVariant(true))
            ->setObjectName(QStringLiteral("sellAnyway"));
        dialog->open();
        const bool yes = co_await ui::Decision(dialog->answer<bool>());
        // If the screen went away during the question, the answer counts as no.
        const bool sell = yes && self;
        co_return sell;
    }
    const QDateTime expiry = parseIsoDateTime(textOf(product, "expiry_date"));
    // A missing or unreadable date is invalid and gives no note; the item is still allowed.
    if (expiry.isValid()) {
        const QString xid = textOf(product, "xid");
        // The note appears only when the active sale has no line of this product yet, so raising
        // the quantity does not repeat it.
        bool inSale = false;
        for (const CartLine& line : m_sales.active().lines())
            inSale = inSale || textOf(line.product(), "xid") == xid;
        if (!inSale) {
            if (auto note = till::expiryNote(name, till::daysUntil(Clock::now(), expiry)))
                snack(*note);
        }
    }
    co_return true;
}

QCoro::Task<void> TillScreen::pickVariant(Json parent, double times) {
    QPointer<TillScreen> self(this);
    const QString parentName = textOf(parent, "name");
    // This list stays in the coroutine across the wait, so the row index the sheet answers with
    // still points at the same variant.
    const std::vector<Json> variants = products::variantsOf(LocalDb::open(), textOf(parent, "xid"));
    if (!self)
        co_return;
    if (variants.empty()) {
        snack(QStringLiteral("No sizes or colours for ") + parentName +
              QStringLiteral(" on this till yet. Sync, or add them in Products."));
        co_return;
    }
    auto* sheet = new ui::Sheet(this);
    sheet->setObjectName(QStringLiteral("variantSheet"));
    auto* heading = new ui::ElidedLabel(sheet->panel());
    heading->setFullText(parentName);
    ui::setRole(heading, ui::TextRole::Title);
    heading->setContentsMargins(20, 0, 20, 4);
    sheet->content()->addWidget(heading);
    for (size_t i = 0; i < variants.size(); ++i) {
        const Json& v = variants[i];
        const double stock = numberOf(v, "stock");
        auto* row = new QPushButton(sheet->panel());
        row->setObjectName(QStringLiteral("variant%1").arg(i));
        ui::setRole(row, ui::ButtonRole::Text);
        auto* h = new QHBoxLayout(row);
        // The row is as tall as its two lines: the layout's minimum wins over the text
        // button's own, lower one from the style sheet.
        h->setSizeConstraint(QLayout::SetMinimumSize);
        h->setContentsMargins(20, 8, 20, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new ui::ElidedLabel(row);
        label->setFullText(till::variantLabel(parentName, textOf(v, "name")));
        label->setObjectName(QStringLiteral("label"));
        auto* stockLine = new ui::ElidedLabel(row);
        stockLine->setFullText(stock > 0 ? till::qtyText(stock) + QStringLiteral(" in stock")
                                         : QStringLiteral("Out of stock"));
        stockLine->setObjectName(QStringLiteral("stock"));
        ui::setRole(stockLine, ui::TextRole::Small);
        texts->addWidget(label);
        texts->addWidget(stockLine);
        auto* price = new ui::ElidedLabel(row);
        price->setFullText(money(numberOf(v, "price"), Session::I().symbol()));
        price->setObjectName(QStringLiteral("price"));
        ui::setTextColor(price, ui::kBrand);
        // Clicks on the labels must fall through to the button that holds them, or only the gaps
        // between them would respond.
        for (QLabel* l : {label, stockLine, price})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addLayout(texts, 1);
        h->addWidget(price);
        // The row's words are labels inside it: the button itself has none to be read out.
        row->setAccessibleName(label->fullText() + QStringLiteral(", ") + price->fullText());
        // A variant without stock stays visible but cannot be chosen.
        row->setEnabled(stock > 0);
        // The answer is finished as an int because answer<int>() reads it below.
        connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->finish(int(i)); });
        sheet->content()->addWidget(row);
    }
    sheet->open();
    const std::optional<int> chosen = co_await sheet->answer<int>();
    // A sheet closed without a choice adds nothing; the range test guards the index before it is
    // used.
    if (!self || !chosen || *chosen < 0 || size_t(*chosen) >= variants.size())
        co_return;
    co_await add(variants[size_t(*chosen)], times);
}

// Gives the trimmed text from Save or Enter, an empty string from Skip, and no value when the
// dialog ends without an answer. The caller treats the last two alike.
QCoro::Task<std::optional<QString>> TillScreen::askSerial(QString name) {
    auto* dialog = new ui::Dialog(this, QStringLiteral("IMEI / serial number"));
    dialog->setObjectName(QStringLiteral("serialDialog"));
    auto* product = new QLabel(name, dialog->panel());
    product->setTextFormat(Qt::PlainText);
    ui::setRole(product, ui::TextRole::Muted);
    dialog->content()->addWidget(product);
    auto* field = new ui::TextField(dialog->panel());
    field->setObjectName(QStringLiteral("serialField"));
    field->setLabel(QStringLiteral("IMEI or serial"));
    field->setHint(QStringLiteral("Dial *#06# on the phone to see it"));
    QLineEdit* edit = field->lineEdit();
    edit->setObjectName(QStringLiteral("serial"));
    field->setTypedInCapitals();
    dialog->content()->addWidget(field);
    auto* note =
        new QLabel(QStringLiteral("It prints on the receipt for the warranty."), dialog->panel());
    note->setTextFormat(Qt::PlainText);
    ui::setRole(note, ui::TextRole::Small);
    dialog->content()->addWidget(note);
    dialog->addButton(QStringLiteral("Skip"), ui::ButtonRole::Text, QVariant(QString()))
        ->setObjectName(QStringLiteral("skipSerial"));
    QPushButton* save =
        dialog->addButton(QStringLiteral("Save"), ui::ButtonRole::Filled, QVariant(QString()));
    save->setObjectName(QStringLiteral("saveSerial"));
    // Save answers the field's text, not a fixed value.
    QObject::disconnect(save, &QPushButton::clicked, dialog, nullptr);
    // Connected only after the button's earlier link to the dialog is cut; otherwise its fixed
    // empty value could answer first.
    connect(save, &QPushButton::clicked, dialog,
            [dialog, edit] { dialog->finish(edit->text().trimmed()); });
    // Enter in the field answers just as Save does.
    connect(edit, &QLineEdit::returnPressed, dialog,
            [dialog, edit] { dialog->finish(edit->text().trimmed()); });
    dialog->open();
    edit->setFocus();
    co_return co_await dialog->answer<QString>();
}
