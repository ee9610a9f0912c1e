/*
 * Makes the cart's changes to the active sale. The small ones run straight inside the till's
 * setState(). The others are coroutines that fill a dialog from the sale, wait for its answer and
 * write to the sale after that. The till keeps running during the wait, so a coroutine notes the
 * ticket it began with and afterwards checks that this object still lives and that the ticket is
 * still open. Answers come back as text, which the helpers in cart_panel.cpp turn into amounts,
 * quantities and serials.
 */
#include "screens/till/cart_editing.h"

#include "core/money.h"
#include "core/session/session.h"
#include "screens/till/adding.h"
#include "screens/till/cart_panel.h"
#include "screens/till/till_screen.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace till {

CartEditing::CartEditing(TillScreen* till) : QObject(till), m_till(till) {}

void CartEditing::clearCustomer() {
    m_till->setState([&] { m_till->m_sales.active().setCustomer(std::nullopt); });
}

// Takes one unit off the line: a quantity of 3 becomes 2, while 1 or 0.5 has nothing left and the
// line goes.
void CartEditing::lowerLine(int index) {
    m_till->setState([&] {
        QList<CartLine>& lines = m_till->m_sales.active().lines();
        // Checked inside the change, against the list as it stands then; an index out of range
        // leaves the lines alone.
        if (index < 0 || index >= lines.size())
            return;
        try {
            // lowerByOne() leaves the line untouched when it returns false, so taking it out of
            // the list is done here.
            if (!till::lowerByOne(lines[index]))
                lines.removeAt(index);
        } catch (const AmountError& e) {
            // A line whose price can no longer make a line keeps what it had.
            qWarning("lowering a line failed: %s", e.what());
        }
    });
}

// Lowers the last line by one unit, so a last line of 3 stays in the sale as 2.
void CartEditing::removeLast() {
    if (m_till->m_sales.active().lines().isEmpty())
        return;
    lowerLine(int(m_till->m_sales.active().lines().size()) - 1);
}

// The answer is a list of texts: "remove" alone, or "save" followed by the quantity, the discount
// and the serial numbers.
QCoro::Task<void> CartEditing::editLine(int index) {
    try {
        QPointer<CartEditing> self(this);
        // The sale the dialog is about; by the time of the answer another one may be active.
        const till::OpenSales::TicketPtr sale = m_till->m_sales.activePtr();
        if (index < 0 || index >= sale->lines().size())
            co_return;
        // This reference into the list is used only before the wait, as lines may be added or
        // removed during it. What is needed later is copied to xid and serialsShown.
        const CartLine& line = sale->lines().at(index);
        const QString xid = till::textOf(line.product(), "xid");
        const bool serialsShown = m_till->has(QStringLiteral("serials")) && line.tracksSerial();

        auto* dialog = new ui::Dialog(m_till, till::textOf(line.product(), "name"));
        dialog->setObjectName(QStringLiteral("lineEditor"));
        auto* qty = new ui::NumberField(dialog->panel());
        qty->setObjectName(QStringLiteral("lineQtyField"));
        qty->setLabel(QStringLiteral("Quantity"));
        qty->setText(till::shortQty(line.qty()));
        auto* discount = new ui::NumberField(dialog->panel());
        discount->setObjectName(QStringLiteral("lineDiscountField"));
        discount->setLabel(QStringLiteral("Discount on this line"));
        discount->setPrefix(Session::I().symbol() + QStringLiteral(" "));
        discount->setText(line.discount() != 0 ? till::numberText(line.discount()) : QString());
        dialog->content()->addWidget(qty);
        dialog->content()->addWidget(discount);
        QPlainTextEdit* serials = nullptr;
        if (serialsShown) {
            auto* label = new QLabel(QStringLiteral("IMEI / serial numbers"), dialog->panel());
            label->setTextFormat(Qt::PlainText);
            label->setProperty("ui", QStringLiteral("field-label"));
            serials = new QPlainTextEdit(dialog->panel());
            serials->setObjectName(QStringLiteral("lineSerialsField"));
            serials->setPlainText(line.serials().join(QLatin1Char('\n')));
            const int rows = int(std::clamp<qsizetype>(line.serials().size(), 1, 4));
            serials->setFixedHeight(serials->fontMetrics().lineSpacing() * rows + 18);
            // Typed in capitals.
            connect(serials, &QPlainTextEdit::textChanged, serials, [serials] {
                const QString text = serials->toPlainText();
                if (text == text.toUpper())
                    return;
                QTextCursor cursor = serials->textCursor();
                // setPlainText() moves the cursor to the start, so its place is kept here and put
                // back afterwards; otherwise typing in the middle would jump.
                const int at = cursor.position();
                // Without this the new text would set off textChanged and run this handler again.
                QSignalBlocker block(serials);
                serials->setPlainText(text.toUpper());
                cursor = serials->textCursor();
                cursor.setPosition(std::min(at, int(text.size())));
                serials->setTextCursor(cursor);
            });
            auto* help = new QLabel(QStringLiteral("One per line"), dialog->panel());
            help->setTextFormat(Qt::PlainText);
            help->setProperty("ui", QStringLiteral("field-helper"));
            dialog->content()->addWidget(label);
            dialog->content()->addWidget(serials);
            dialog->content()->addWidget(help);
        }
        dialog
            ->addButton(QStringLiteral("Remove"), ui::ButtonRole::Danger,
                        QVariant(QStringList{QStringLiteral("remove")}))
            ->setObjectName(QStringLiteral("removeLine"));
        QPushButton* save = dialog->addButton(QStringLiteral("Save"), ui::ButtonRole::Filled,
                                              QVariant(QStringList()));
        save->setObjectName(QStringLiteral("saveLine"));
        // Cuts the click's existing connections to the dialog, so the empty value given above is
        // not the answer and the handler below sends the fields' text. It has to come before that
        // connect, which names the dialog as context and would be cut as well.
        QObject::disconnect(save, &QPushButton::clicked, dialog, nullptr);
        connect(save, &QPushButton::clicked, dialog, [dialog, qty, discount, serials] {
            dialog->finish(QStringList{QStringLiteral("save"), qty->text(), discount->text(),
                                       serials ? serials->toPlainText() : QString()});
        });
        dialog->open();
        qty->lineEdit()->setFocus();
        qty->lineEdit()->selectAll();
        const std::optional<QStringList> answer = co_await dialog->answer<QStringList>();
        // m_till is a member, so it must not be reached once this object is gone.
        if (!self)
            co_return;
        // Always a change, so the open sales are saved again even when nothing changed.
        m_till->setState([&] {
            if (!answer || answer->isEmpty() || !m_till->m_sales.contains(sale))
                return;
            QList<CartLine>& lines = sale->lines();
            // The line is found again at its place; a line that moved or went meanwhile is
            // left alone.
            if (index >= lines.size() || till::textOf(lines[index].product(), "xid") != xid)
                return;
            if (answer->at(0) == QLatin1String("remove")) {
                lines.removeAt(index);
                return;
            }
            CartLine& l = lines[index];
            // Text that is no number keeps the present quantity, while 0 or less takes the line
            // out.
            const double newQty = till::readNumber(answer->value(1)).value_or(l.qty());
            if (!(newQty > 0)) {
                lines.removeAt(index);
                return;
            }
            try {
                l.setQty(newQty);
            } catch (const AmountError&) {
                // A quantity no sale can hold keeps the line's quantity.
            }
            // Worked out after setQty(), since the unit price may depend on the quantity. With 3
            // at 4.00 the gross is 12, so a typed discount of 15 becomes 12; text that is no
            // number becomes 0.
            const double gross = std::max(0.0, l.unitTotal() * l.qty());
            l.setDiscount(std::clamp(till::readNumber(answer->value(2)).value_or(0), 0.0, gross));
            // With the field hidden, the serials the line already has are cut to the new quantity:
            // three serials at quantity 2 leave the first two.
            l.setSerials(serialsShown
                             ? till::serialsFrom(answer->value(3), l.qty())
                             : till::serialsFrom(l.serials().join(QLatin1Char('\n')), l.qty()));
        });
    } catch (const std::exception& e) {
        // The cart panel starts this task without waiting for it, so a failure is logged here.
        qWarning("editing a line failed: %s", e.what());
    }
}

QCoro::Task<void> CartEditing::askDiscount() {
    try {
        QPointer<CartEditing> self(this);
        const till::OpenSales::TicketPtr sale = m_till->m_sales.activePtr();
        if (sale->lines().isEmpty())
            co_return;
        auto* dialog = new ui::Dialog(m_till, QStringLiteral("Discount on this sale"));
        dialog->setObjectName(QStringLiteral("saleDiscountDialog"));
        auto* field = new ui::NumberField(dialog->panel());
        field->setObjectName(QStringLiteral("saleDiscountField"));
        field->setLabel(QStringLiteral("Amount"));
        field->setPrefix(Session::I().symbol() + QStringLiteral(" "));
        field->setText(sale->discount() > 0 ? till::numberText(sale->discount()) : QString());
        dialog->content()->addWidget(field);
        // Answers with the text 0, which saleDiscountFor() turns into no discount.
        if (sale->discount() > 0)
            dialog
                ->addButton(QStringLiteral("Remove"), ui::ButtonRole::Danger,
                            QVariant(QStringLiteral("0")))
                ->setObjectName(QStringLiteral("removeDiscount"));
        QPushButton* apply =
            dialog->addButton(QStringLiteral("Apply"), ui::ButtonRole::Filled, QVariant(QString()));
        apply->setObjectName(QStringLiteral("applyDiscount"));
        // As in editLine(), the fixed value must be cut off before the field's text is connected.
        QObject::disconnect(apply, &QPushButton::clicked, dialog, nullptr);
        connect(apply, &QPushButton::clicked, dialog,
                [dialog, field] { dialog->finish(field->text()); });
        connect(field->lineEdit(), &QLineEdit::returnPressed, dialog,
                [dialog, field] { dialog->finish(field->text()); });
        dialog->open();
        field->lineEdit()->setFocus();
        const std::optional<QString> answer = co_await dialog->answer<QString>();
        if (!self || !answer || !m_till->m_sales.contains(sale))
            co_return;
        m_till->setState([&] {
            // The subtotal and promotions are read now, not when the dialog opened, as the sale
            // may have changed meanwhile.
            sale->setDiscount(
                till::saleDiscountFor(*answer, sale->subtotal(), sale->promoDiscount()));
        });
    } catch (const std::exception& e) {
        qWarning("the sale discount failed: %s", e.what());
    }
}

QCoro::Task<void> CartEditing::askCoupon() {
    try {
        QPointer<CartEditing> self(this);
        const till::OpenSales::TicketPtr sale = m_till->m_sales.activePtr();
        if (sale->lines().isEmpty())
            co_return;
        auto* dialog = new ui::Dialog(m_till, QStringLiteral("Coupon code"));
        dialog->setObjectName(QStringLiteral("couponDialog"));
        auto* field = new ui::TextField(dialog->panel());
        field->setObjectName(QStringLiteral("couponField"));
        field->setLabel(QStringLiteral("Code"));
        field->setHint(QStringLiteral("XMAS10"));
        QLineEdit* edit = field->lineEdit();
        edit->setObjectName(QStringLiteral("coupon"));
        edit->setText(sale->coupon());
        field->setTypedInCapitals();
        dialog->content()->addWidget(field);
        if (!sale->coupon().isEmpty())
            dialog->addButton(QStringLiteral("Remove"), ui::ButtonRole::Danger, QVariant(QString()))
                ->setObjectName(QStringLiteral("removeCoupon"));
        QPushButton* apply =
            dialog->addButton(QStringLiteral("Apply"), ui::ButtonRole::Filled, QVariant(QString()));
        apply->setObjectName(QStringLiteral("applyCoupon"));
        QObject::disconnect(apply, &QPushButton::clicked, dialog, nullptr);
        connect(apply, &QPushButton::clicked, dialog,
                [dialog, edit] { dialog->finish(edit->text()); });
        connect(edit, &QLineEdit::returnPressed, dialog,
                [dialog, edit] { dialog->finish(edit->text()); });
        dialog->open();
        edit->setFocus();
        // No answer leaves the coupon as it is, whereas an empty text, which Remove sends, clears
        // it.
        const std::optional<QString> answer = co_await dialog->answer<QString>();
        if (!self || !answer || !m_till->m_sales.contains(sale))
            co_return;
        m_till->setState([&] {
            sale->setCoupon(till::normalisedCoupon(*answer));
            // The message was about the former code; left in place, it would keep the chip in its
            // error look under the new one.
            sale->setCouponMessage(std::nullopt);
        });
    } catch (const std::exception& e) {
        qWarning("the coupon failed: %s", e.what());
    }
}

}  // namespace till
