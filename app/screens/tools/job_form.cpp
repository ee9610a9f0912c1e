/*
 * Creates or edits a job in a sheet and sends it to jobs/save; an existing job fills the fields
 * and goes back with its xid. pickPart runs a product search in a dialog, addPart turns its answer
 * into an entry of m_parts, and refreshParts rebuilds the visible rows from that array. The
 * choices of staff, mode and due day live in members that save reads, not in the widgets. startOf
 * and amountOf work as a pair, so that an amount the form cannot show as a number survives an
 * edit. Coroutines check a QPointer after waiting, as the form may be gone by then.
 */
#include "screens/tools/job_form.h"

#include "core/money.h"
#include "core/session/session.h"
#include "screens/tools/tools_common.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using tools::Json;
using tools::member;
using tools::str;

namespace {

ui::TextField* textField(QWidget* parent, const QString& label, const char* name) {
    auto* field = new ui::TextField(parent);
    field->setLabel(label);
    field->lineEdit()->setObjectName(QString::fromLatin1(name));
    return field;
}

// A money field: the symbol inside its left end, a decimal keyboard.
ui::TextField* moneyField(ui::TextField* field) {
    field->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setPrefix(Session::I().symbol() + QLatin1Char(' '));
    return field;
}

QComboBox* dropDown(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The picker's list of products; a tap answers that product.
class PartPicker : public QObject {
public:
    // A child of the dialog, so it is deleted with it and m_dialog is not used after the dialog's
    // end.
    explicit PartPicker(ui::Dialog* dialog) : QObject(dialog), m_dialog(dialog) {}

    // Starts a request of its own on each call, so several can be pending at once. The text is
    // taken by value because the coroutine outlives the caller's string.
    QCoro::Task<void> search(QString text) {
        QPointer<PartPicker> guard(this);
        try {
            // Numbers the request so that a late reply cannot replace a newer one. If "oi" is 1
            // and "oil" is 2, and the reply to 1 comes last, 1 no longer equals m_serial and it is
            // dropped.
            const int serial = ++m_serial;
            Json body = Json::object();
            body["q"] = text.toStdString();
            const QString path = QStringLiteral("jobs/products");
            std::optional<Json> reply = co_await tools::toolCall(m_dialog, path, body);
            // The guard comes first because m_serial belongs to the picker. A call without a reply
            // leaves the rows of the last search in place.
            if (!guard || !reply || serial != m_serial)
                co_return;
            show(tools::listOf(*reply, "products"));
        } catch (const std::exception& e) {
            if (guard)
                tools::toast(m_dialog, QString::fromUtf8(e.what()));
        }
    }

    // The layout the rows go into, set by pickPart before the first search. It belongs to its host
    // widget, not to the picker.
    QVBoxLayout* list = nullptr;

private:
    void show(const Json& products) {
        // The old rows go when control is back in the event loop. The list is emptied at once, so
        // no row is handed to deleteLater again by the next search.
        for (QWidget* row : std::as_const(m_rows))
            row->deleteLater();
        m_rows.clear();
        const QString symbol = Session::I().symbol();
        for (const Json& product : products) {
            QString line = money(tools::num(product, "price"), symbol);
            // A product whose stock is null shows its price alone rather than a stock of nothing.
            if (!member(product, "stock").is_null())
                line += QStringLiteral(" · ") + tools::textOf(member(product, "stock")) +
                        QStringLiteral(" in stock");
            auto* row = new QPushButton(str(product, "name") + QLatin1Char('\n') + line,
                                        list->parentWidget());
            row->setObjectName(QStringLiteral("product"));
            ui::setRole(row, ui::ButtonRole::Text);
            // The dialog answers with a QString, so the whole product travels as JSON text and
            // pickPart parses it back. The caller gets the name and price with it and needs no
            // second lookup.
            const QString text = QString::fromStdString(product.dump());
            QPointer<ui::Dialog> dialog(m_dialog);
            connect(row, &QPushButton::clicked, this, [dialog, text] {
                if (dialog)
                    dialog->finish(text);
            });
            // Puts the row before the stretch that pickPart added last. With only the stretch
            // there count() is 1 and the row goes to 0, the next one to 1, so rows keep the
            // reply's order and stay at the top.
            list->insertWidget(list->count() - 1, row);
            m_rows.append(row);
        }
    }

    ui::Dialog* m_dialog;
    QList<QWidget*> m_rows;
    int m_serial = 0;
};

}  // namespace

// Lets the user search for a product and answers its full record, or nullopt when the dialog
// closes without a choice.
QCoro::Task<std::optional<Json>> pickPart(QWidget* owner) {
    auto* dialog = new ui::Dialog(owner, QStringLiteral("Add a part"));
    dialog->setObjectName(QStringLiteral("partPicker"));
    auto* picker = new PartPicker(dialog);
    auto* searchBox = new tools::SearchBox(
        QStringLiteral("Search or scan"), [picker](const QString& text) { picker->search(text); },
        dialog->panel());
    dialog->content()->addWidget(searchBox);
    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    picker->list = new QVBoxLayout(host);
    picker->list->setContentsMargins(0, 0, 0, 0);
    // This stretch must stay the last item, since PartPicker::show counts back from the end to
    // find the place for a row.
    picker->list->addStretch(1);
    scroll->setWidget(host);
    scroll->setFixedSize(420, 420);
    dialog->content()->addWidget(scroll);
    dialog->open();
    searchBox->lineEdit()->setFocus();
    // An empty search goes out at once, so the list need not wait for the first key.
    picker->search(QString());
    std::optional<QString> chosen = co_await dialog->answer<QString>();
    if (!chosen)
        co_return std::nullopt;
    // The text came from dump() in the picker, so it parses back into the same product.
    co_return Json::parse(chosen->toStdString());
}

// The text an amount starts with in its field. Zero and anything that is not a number give an
// empty text, so an unset amount shows as a blank field and not as 0.
QString JobForm::fieldText(const Json& value) {
    if (!value.is_number() || value.get<double>() == 0)
        return {};
    return tools::numText(value);
}

// Splits a stored amount into the text to show and, when that text cannot stand for it, the value
// to keep. Null gives neither, numbers and numeric texts give a text only, and the rest falls
// through to the last line: a text such as "on request" shows an empty field with the original in
// kept.
JobForm::Amount JobForm::startOf(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_number())
        return {fieldText(value), std::nullopt};
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (text.isEmpty())
            return {};
        // A number sent as text ("150.00", "1,250.50") shows as it came and reads back the
        // same; a zero shows empty, as the number 0 does.
        if (const std::optional<double> number = tools::numberIn(text))
            return {*number == 0 ? QString() : text, std::nullopt};
    }
    return {QString(), value};
}

// Reads a field back. A kept value returns as it came while the field still holds its starting
// text: "on request" shows as empty and goes back as "on request", but typing 80 sends 80. Only
// the text is compared, so typing and then clearing counts as untouched.
Json JobForm::amountOf(const ui::TextField* field, const Amount& start) {
    if (start.kept && field->text() == start.text)
        return *start.kept;
    return tools::numOf(field->text());
}

JobForm::JobForm(QWidget* owner, Json setup, std::optional<Json> job)
    : m_setup(std::move(setup)), m_job(std::move(job)) {
    const Json labels = tools::mapOf(m_setup, "labels");
    const Json modes = tools::listOf(m_setup, "payment_modes");
    const Json staff = tools::listOf(m_setup, "staff");
    // An empty object for a new job, so the reads below need no separate case for it.
    const Json record = m_job.value_or(Json::object());
    tools::ToolFormSheet scaffold(
        owner, m_job ? str(record, "number")
                     : QStringLiteral("New ") +
                           tools::labelOr(labels, "job", QStringLiteral("job")).toLower());
    m_sheet = scaffold.sheet();
    m_sheet->setObjectName(QStringLiteral("jobForm"));
    setParent(scaffold.titleLabel()->parentWidget());
    scaffold.form()->addWidget(this);

    // The members are filled before the boxes are built, because the boxes pick their starting
    // entry from them.
    if (m_job) {
        m_parts = tools::listOf(record, "parts");
        // An empty xid leaves m_staff unset, which is how the form says that nobody is assigned.
        if (!str(record, "assigned_xid").isEmpty())
            m_staff = str(record, "assigned_xid");
        if (!str(record, "deposit_mode_xid").isEmpty())
            m_mode = str(record, "deposit_mode_xid");
        // Only the first ten characters are kept: "2030-05-10 14:00" becomes "2030-05-10", and
        // save sends that day without a time.
        const QString due = str(record, "due_at");
        if (!due.isEmpty())
            m_due = due.left(10);
    }
    // The first listed mode is a default only for a job that brought none of its own.
    if (!m_mode && !modes.empty())
        m_mode = str(modes[0], "xid");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_name = textField(this, QStringLiteral("Customer name *"), "customerName");
    m_phone = textField(this, QStringLiteral("Phone"), "phone");
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_item = textField(
        this, tools::labelOr(labels, "item", QStringLiteral("Item")) + QStringLiteral(" *"),
        "item");
    m_ident = textField(this, tools::labelOr(labels, "identifier", QStringLiteral("Reference")),
                        "identifier");
    auto* problemLabel =
        new QLabel(tools::labelOr(labels, "problem", QStringLiteral("Work to do")), this);
    problemLabel->setTextFormat(Qt::PlainText);
    ui::setRole(problemLabel, ui::TextRole::Small);
    m_problem = new QPlainTextEdit(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTabChangesFocus(true);
    m_problem->setFixedHeight(m_problem->fontMetrics().lineSpacing() * 2 + 20);
    column->addWidget(m_name);
    column->addWidget(m_phone);
    column->addWidget(m_item);
    column->addWidget(m_ident);
    column->addWidget(problemLabel);
    column->addWidget(m_problem);

    m_estimate = textField(this, QStringLiteral("Estimate"), "estimate");
    m_labour = textField(this, QStringLiteral("Labour / service"), "labour");
    auto* amounts = new QHBoxLayout;
    amounts->addWidget(moneyField(m_estimate), 1);
    amounts->addWidget(moneyField(m_labour), 1);
    column->addLayout(amounts);

    auto* partsHead = new QHBoxLayout;
    auto* partsTitle = new QLabel(QStringLiteral("Parts from stock"), this);
    partsTitle->setTextFormat(Qt::PlainText);
    ui::setRole(partsTitle, ui::TextRole::Title);
    auto* addPartButton = new QPushButton(QStringLiteral("Add part"), this);
    addPartButton->setObjectName(QStringLiteral("addPart"));
    addPartButton->setIcon(ui::icon(QStringLiteral("plus"), ui::kBrand));
    ui::setRole(addPartButton, ui::ButtonRole::Text);
    connect(addPartButton, &QPushButton::clicked, this, [this] { addPart(); });
    partsHead->addWidget(partsTitle, 1);
    partsHead->addWidget(addPartButton);
    column->addLayout(partsHead);
    // Holds just the part rows, so refreshParts can add at its end without knowing where it sits
    // in the form.
    m_partLines = new QVBoxLayout;
    m_partLines->setSpacing(4);
    column->addLayout(m_partLines);

    m_deposit = textField(this, QStringLiteral("Deposit"), "deposit");
    auto* depositRow = new QHBoxLayout;
    depositRow->addWidget(moneyField(m_deposit), 1);
    if (!modes.empty()) {
        auto* box = dropDown(this, "depositMode");
        for (const Json& mode : modes)
            box->addItem(str(mode, "name"), str(mode, "xid"));
        // A mode the setup does not list shows as one of its own, so what shows is what goes.
        if (m_mode && box->findData(*m_mode) < 0)
            box->addItem(QStringLiteral("Not in the list"), *m_mode);
        const int at = m_mode ? box->findData(*m_mode) : -1;
        // Set before the signal is connected, so showing the stored mode is not taken for a choice
        // by the user.
        box->setCurrentIndex(at < 0 ? 0 : at);
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, box](int) { m_mode = box->currentData().toString(); });
        auto* modeColumn = new QVBoxLayout;
        auto* label = new QLabel(QStringLiteral("Paid by"), this);
        label->setTextFormat(Qt::PlainText);
        ui::setRole(label, ui::TextRole::Small);
        modeColumn->addWidget(label);
        modeColumn->addWidget(box);
        depositRow->addLayout(modeColumn, 1);
    }
    column->addLayout(depositRow);

    if (!staff.empty()) {
        auto* label = new QLabel(QStringLiteral("Assigned to"), this);
        label->setTextFormat(Qt::PlainText);
        ui::setRole(label, ui::TextRole::Small);
        auto* box = dropDown(this, "assignedTo");
        // Carries an empty xid, which the slot below turns back into an unset m_staff; save then
        // sends no assigned_xid. It is added first so that index 0 means nobody.
        box->addItem(QStringLiteral("Nobody yet"), QString());
        for (const Json& person : staff)
            box->addItem(str(person, "name"), str(person, "xid"));
        // Someone the setup does not list (gone, or of another branch) still shows as the one
        // the job is with, and stays so unless another is chosen.
        if (m_staff && box->findData(*m_staff) < 0) {
            const QString name = str(record, "assigned").trimmed();
            box->addItem(name.isEmpty() ? QStringLiteral("Not in the list")
                                        : name + QStringLiteral(" (not in the list)"),
                         *m_staff);
        }
        const int at = m_staff ? box->findData(*m_staff) : 0;
        box->setCurrentIndex(at < 0 ? 0 : at);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int) {
            const QString xid = box->currentData().toString();
            m_staff = xid.isEmpty() ? std::nullopt : std::optional(xid);
        });
        column->addWidget(label);
        column->addWidget(box);
    }

    m_dueButton = new QPushButton(this);
    m_dueButton->setObjectName(QStringLiteral("due"));
    m_dueButton->setIcon(ui::icon(QStringLiteral("calendar")));
    ui::setRole(m_dueButton, ui::ButtonRole::Outlined);
    connect(m_dueButton, &QPushButton::clicked, this, [this] { pickDue(); });
    column->addWidget(m_dueButton, 0, Qt::AlignLeft);

    m_urgent = new QCheckBox(QStringLiteral("Urgent"), this);
    m_urgent->setObjectName(QStringLiteral("urgent"));
    column->addWidget(m_urgent);
    // Offered for a new job only. When a job is edited m_sms stays null, so save has to test it.
    if (!m_job && Session::I().inGhana()) {
        m_sms = new QCheckBox(QStringLiteral("Text the customer the job number"), this);
        m_sms->setObjectName(QStringLiteral("sendSms"));
        m_sms->setChecked(true);
        column->addWidget(m_sms);
    }
    m_saveButton = new ui::BusyButton(QStringLiteral("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("save"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);

    if (m_job) {
        m_name->lineEdit()->setText(str(record, "customer_name"));
        m_phone->lineEdit()->setText(str(record, "customer_phone"));
        m_item->lineEdit()->setText(str(record, "item"));
        m_ident->lineEdit()->setText(str(record, "identifier"));
        m_problem->setPlainText(str(record, "problem"));
        // The starting texts are remembered as well as shown. amountOf compares the field with
        // them, so the text set on the field must be the very one kept here.
        m_estimateStart = startOf(member(record, "estimate"));
        m_labourStart = startOf(member(record, "labour"));
        m_depositStart = startOf(member(record, "deposit"));
        m_estimate->lineEdit()->setText(m_estimateStart.text);
        m_labour->lineEdit()->setText(m_labourStart.text);
        m_deposit->lineEdit()->setText(m_depositStart.text);
        m_urgent->setChecked(str(record, "priority") == QLatin1String("urgent"));
    }
    // Stands outside the block above because a new job needs the button's text too.
    m_dueButton->setText(m_due ? QStringLiteral("Ready by ") + *m_due
                               : QStringLiteral("Ready by (optional)"));
    refreshParts();
    m_name->lineEdit()->setFocus();
}

// Drops all the rows and builds them anew from m_parts. Each row's remove button holds its
// position in the array, so a change to m_parts must be followed by this call to keep the
// positions true.
void JobForm::refreshParts() {
    for (QWidget* row : std::as_const(m_partRows))
        row->deleteLater();
    m_partRows.clear();
    const QString symbol = Session::I().symbol();
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const Json& part = m_parts[i];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("part"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text =
            new QLabel(str(part, "name") + QLatin1Char('\n') + tools::numText(member(part, "qty")) +
                           QStringLiteral(" × ") + money(tools::num(part, "price"), symbol),
                       row);
        // A part name that holds markup is shown as written, not rendered.
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("partText"));
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removePart"));
        ui::setTip(remove, QStringLiteral("Remove"));
        remove->setIcon(ui::icon(QStringLiteral("delete")));
        remove->setProperty("ui", QStringLiteral("icon"));
        // The index is captured by value. With parts 0, 1 and 2, removing 1 turns the old 2 into
        // 1, which is why the rows are rebuilt and not just one taken out.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            // Erasing past the end would be undefined, so the index is tested against the array as
            // it is now.
            if (i < m_parts.size()) {
                m_parts.erase(m_parts.begin() + qsizetype(i));
                // This deletes the row whose button is still sending the click. It works because
                // the rows go through deleteLater and so live until the slot has returned.
                refreshParts();
            }
        });
        layout->addWidget(text, 1);
        layout->addWidget(remove);
        m_partLines->addWidget(row);
        m_partRows.append(row);
    }
}

// Adds a picked product to the job with a quantity of 1 and its current price.
QCoro::Task<void> JobForm::addPart() {
    QPointer<JobForm> guard(this);
    try {
        std::optional<Json> product = co_await pickPart(this);
        if (!guard || !product)
            co_return;
        // Renames the product's xid to product_xid, the key that save reads from every entry of
        // m_parts. The name is stored only for the row's text.
        Json part = Json::object();
        part["product_xid"] = str(*product, "xid").toStdString();
        part["name"] = str(*product, "name").toStdString();
        part["qty"] = 1.0;
        part["price"] = tools::num(*product, "price");
        // Nothing is merged: picking the same product twice gives two rows of 1.
        m_parts.push_back(part);
        refreshParts();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> JobForm::pickDue() {
    QPointer<JobForm> guard(this);
    try {
        std::optional<QString> day = co_await tools::pickDate(this);
        // Cancelling leaves the earlier day and the button's text as they were.
        if (!guard || !day)
            co_return;
        m_due = *day;
        m_dueButton->setText(QStringLiteral("Ready by ") + *m_due);
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Checks the form, builds the body from the fields and members, and closes the sheet once the
// server has replied.
QCoro::Task<void> JobForm::save() {
    QPointer<JobForm> guard(this);
    try {
        // Keeps a second tap from sending the job twice while the first call is pending.
        if (m_saving)
            co_return;
        const QString name = m_name->text().trimmed();
        const QString item = m_item->text().trimmed();
        if (name.isEmpty() || item.isEmpty()) {
            tools::toast(this, QStringLiteral("Enter the customer and the item."));
            co_return;
        }
        // The field texts are checked, not the stored values, so an amount in kept does not stop
        // the save: its field is empty unless something was typed.
        if (const auto unreadable =
                tools::unreadableAmount({{QStringLiteral("Estimate"), m_estimate->text()},
                                         {QStringLiteral("Labour / service"), m_labour->text()},
                                         {QStringLiteral("Deposit"), m_deposit->text()}})) {
            tools::toast(this, *unreadable);
            co_return;
        }
        m_saving = true;
        m_saveButton->setBusy(true);
        m_saveButton->setLabel(QStringLiteral("Saving..."));
        const Json record = m_job.value_or(Json::object());
        const QString phone = m_phone->text().trimmed();
        const QString ident = m_ident->text().trimmed();
        const QString problem = m_problem->toPlainText().trimmed();
        const Json deposit = amountOf(m_deposit, m_depositStart);
        // startOf keeps only values that are not numbers, and numOf gives a number, so the type
        // alone tells a kept deposit from one read from the field.
        const bool depositKept = !deposit.is_number();
        Json body = Json::object();
        if (m_job)
            body["xid"] = str(record, "xid").toStdString();
        body["customer_name"] = name.toStdString();
        // Blank optional fields are left out of the body rather than sent as empty texts; the same
        // goes for the two below.
        if (!phone.isEmpty())
            body["customer_phone"] = phone.toStdString();
        body["item"] = item.toStdString();
        if (!ident.isEmpty())
            body["identifier"] = ident.toStdString();
        if (!problem.isEmpty())
            body["problem"] = problem.toStdString();
        // The form has no field for the details, so they go back as they came; notes are treated
        // alike further down.
        body["details"] = tools::mapOf(record, "details");
        if (m_staff)
            body["assigned_xid"] = m_staff->toStdString();
        body["priority"] = m_urgent->isChecked() ? "urgent" : "normal";
        body["estimate"] = amountOf(m_estimate, m_estimateStart);
        body["labour"] = amountOf(m_labour, m_labourStart);
        Json parts = Json::array();
        for (const Json& part : m_parts) {
            // A fresh object carries just the three keys sent, which leaves out the name and
            // whatever else a stored part holds.
            Json sent = Json::object();
            sent["product_xid"] = member(part, "product_xid");
            sent["qty"] = member(part, "qty");
            sent["price"] = member(part, "price");
            parts.push_back(sent);
        }
        body["parts"] = parts;
        body["deposit"] = deposit;
        // A deposit kept as it came keeps the mode it came with.
        if (depositKept) {
            // Read from the record and not from m_mode, which may hold the default first mode or a
            // later choice in the box.
            if (!member(record, "deposit_mode_xid").is_null())
                body["deposit_mode_xid"] = member(record, "deposit_mode_xid");
        } else if (deposit.get<double>() > 0 && m_mode) {
            // The mode goes along only with a deposit above 0, so a deposit of 0 carries none even
            // though the box shows one.
            body["deposit_mode_xid"] = m_mode->toStdString();
        }
        if (m_due)
            body["due_at"] = m_due->toStdString();
        if (m_job && !member(record, "notes").is_null())
            body["notes"] = member(record, "notes");
        // Always sent, but true only for a new job in Ghana with the box ticked and a phone number
        // to text.
        body["send_sms"] =
            !m_job && Session::I().inGhana() && m_sms && m_sms->isChecked() && !phone.isEmpty();
        const QString path = QStringLiteral("jobs/save");
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        // The sheet may have been closed during the call, so nothing of the form is touched before
        // this test.
        if (!guard)
            co_return;
        // The button is released before the reply is looked at, so a call without one leaves the
        // form open for another try.
        m_saving = false;
        m_saveButton->setBusy(false);
        m_saveButton->setLabel(QStringLiteral("Save"));
        if (!reply)
            co_return;
        tools::toast(this, QStringLiteral("Saved ") + str(member(*reply, "job"), "number"));
        // The sheet is tested on its own, as the QPointer turns null if it is deleted before the
        // form gets here.
        if (m_sheet)
            m_sheet->finish(true);
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
