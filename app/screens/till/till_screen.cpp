#include "screens/till/till_screen.h"

#include "screens/till/cart_editing.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "screens/checkout/pay_sheet.h"
#include "screens/till/adding.h"
#include "screens/till/cart_panel.h"
#include "screens/till/product_browser.h"
#include "screens/till/ticket_bar.h"
#include "screens/till/till_status.h"
#include "ui/elided_label.h"
#include "ui/focus.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

TillScreen::PayRoad& payRoad() {
    static TillScreen::PayRoad road;
    return road;
}

// Halves upward, as the bar and the close question count items.
QString wholeCount(double count) {
    return QString::number(std::floor(count + 0.5), 'f', 0);
}

QPixmap brandMark(qreal dpr) {
    QPixmap pixmap(QSize(36, 36) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::kBrand);
    p.drawRoundedRect(QRectF(0, 0, 36, 36), 9, 9);
    ui::icon(QStringLiteral("cash"), ui::kOnBrand).paint(&p, QRect(7, 7, 22, 22));
    return pixmap;
}

}  // namespace

void TillScreen::setPayRoadForTesting(PayRoad road) {
    payRoad() = std::move(road);
}

TillScreen::TillScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tillScreen"));
    // The keyboard layer: the search field holds the keys when the till is shown, and the
    // till's key bindings act wherever inside the till they are. The screen itself never
    // takes them from a click.
    setFocusPolicy(Qt::NoFocus);
    m_keyTimer = new QTimer(this);
    m_keyTimer->setSingleShot(true);
    m_keyTimer->setInterval(kKeyFrameMs);
    connect(m_keyTimer, &QTimer::timeout, this, [this] { loadForText(); });
    m_cartEditing = new till::CartEditing(this);
    buildFrame();
    buildCart();
    // The search field owns the keys: whatever the till opened, once it closes, they are
    // back there for the next scan.
    ui::setFocusHome(this, m_search);
    // Start: the stored sales are read back before anything can save over them.
    restoreTickets();
    restoreView();
    firstLoads();
    connect(&Session::I(), &Session::changed, this, &TillScreen::onSession);
    connect(this, &TillScreen::branchSwitchRequested, this, [this] { switchBranch(); });
}

TillScreen::~TillScreen() {
    disconnect(&Session::I(), nullptr, this, nullptr);
}

bool TillScreen::wide() const {
    return window()->width() >= kWideFrom;
}

bool TillScreen::has(const QString& feature) const {
    return Session::I().hasFeature(feature);
}

void TillScreen::snack(const QString& text) {
    ui::SnackOptions options;
    options.floating = true;
    options.width = kSnackWidth;
    ui::showSnack(this, text, options);
}

void TillScreen::focusSearch() {
    // Never behind an open dialog or sheet (the one an add opened has the keys), nor while a
    // page is pushed over the till.
    if (!m_search || !m_search->isVisible() || !ui::Popup::openOn(this).isEmpty())
        return;
    m_search->setFocus(Qt::OtherFocusReason);
}

// ---- Frame ----

void TillScreen::buildFrame() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar());

    m_body = new QHBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_browser = buildBrowser();
    m_body->addWidget(m_browser, 1);

    // The cart column of the wide layout: the full bar of open sales, a rule, then the cart
    // panel, which fills the place below.
    m_cartColumn = new QWidget(this);
    m_cartColumn->setObjectName(QStringLiteral("cartColumn"));
    m_cartColumn->setProperty("ui", QStringLiteral("cart-column"));
    m_cartColumn->setAttribute(Qt::WA_StyledBackground, true);
    m_cartColumn->setFixedWidth(kCartColumnWidth);
    // Shown once the window is known to be wide: a narrow window is never held wider by it.
    m_cartColumn->hide();
    auto* cart = new QVBoxLayout(m_cartColumn);
    cart->setContentsMargins(0, 0, 0, 0);
    cart->setSpacing(0);
    m_fullBar = new till::TicketBar(false, m_cartColumn);
    cart->addWidget(m_fullBar);
    auto* rule = new QFrame(m_cartColumn);
    rule->setProperty("ui", QStringLiteral("rule"));
    rule->setFixedHeight(1);
    cart->addWidget(rule);
    m_cartPanelPlace = new QWidget(m_cartColumn);
    m_cartPanelPlace->setObjectName(QStringLiteral("cartPanelPlace"));
    new QVBoxLayout(m_cartPanelPlace);
    cart->addWidget(m_cartPanelPlace, 1);
    m_body->addWidget(m_cartColumn);
    outer->addLayout(m_body, 1);

    // The bottom bar of the narrow layout.
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    auto* bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(12, 8, 12, 12);
    m_cartButton = new QPushButton(m_bottomBar);
    m_cartButton->setObjectName(QStringLiteral("cartButton"));
    m_cartButton->setProperty("ui", QStringLiteral("cart-button"));
    m_cartButton->setMinimumHeight(54);
    // As wide as the bar, whatever its text: the text is fitted to the button, not the other
    // way round.
    m_cartButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_cartButton->installEventFilter(this);
    m_cartButton->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(m_cartButton);
    outer->addWidget(m_bottomBar);
    connect(m_cartButton, &QPushButton::clicked, this, [this] { openCartSheet(); });

    for (till::TicketBar* bar : {m_fullBar, m_compactBar}) {
        connect(bar, &till::TicketBar::chosen, this,
                [this](int index) { setState([&] { m_sales.setActive(index); }); });
        connect(bar, &till::TicketBar::closeRequested, this,
                [this](int index) { closeSale(index); });
        connect(bar, &till::TicketBar::newSale, this, &TillScreen::newSale);
    }
    connect(this, &TillScreen::revisionChanged, this, &TillScreen::refreshCartSheet);
}

QWidget* TillScreen::buildAppBar() {
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    m_appBar->setProperty("ui", QStringLiteral("app-bar"));
    m_appBar->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(m_appBar);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);
    m_brandMark = new QLabel(m_appBar);
    m_brandMark->setObjectName(QStringLiteral("brandMark"));
    m_brandMark->setFixedSize(36, 36);
    m_brandMark->setPixmap(brandMark(devicePixelRatioF()));
    row->addWidget(m_brandMark);

    m_titleBlock = new QWidget(m_appBar);
    m_titleBlock->setObjectName(QStringLiteral("titleBlock"));
    auto* title = new QVBoxLayout(m_titleBlock);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    // The name, cut with an ellipsis where room is short, and the branch arrow right after it.
    m_shopName = new ui::ElidedLabel(m_titleBlock);
    m_shopName->setObjectName(QStringLiteral("shopName"));
    m_shopName->setProperty("ui", QStringLiteral("shop-name"));
    m_shopName->setMinimumWidth(40);
    m_branchArrow = new QLabel(m_titleBlock);
    m_branchArrow->setObjectName(QStringLiteral("branchArrow"));
    m_branchArrow->setPixmap(
        ui::iconPixmap(QStringLiteral("chevron-down"), 18, ui::kText, devicePixelRatioF()));
    nameRow->addWidget(m_shopName);
    nameRow->addWidget(m_branchArrow);
    nameRow->addStretch(1);
    title->addLayout(nameRow);
    m_cashier = new ui::ElidedLabel(m_titleBlock);
    m_cashier->setObjectName(QStringLiteral("cashierName"));
    ui::setRole(m_cashier, ui::TextRole::Small);
    title->addWidget(m_cashier);
    m_titleBlock->installEventFilter(this);
    row->addWidget(m_titleBlock, 1);

    // The action area: the status chip first, then the wide or the phone actions.
    m_actions = new QWidget(m_appBar);
    m_actions->setObjectName(QStringLiteral("tillActions"));
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    m_statusPlace = new QWidget(m_actions);
    m_statusPlace->setObjectName(QStringLiteral("statusChipPlace"));
    new QHBoxLayout(m_statusPlace);
    m_statusPlace->layout()->setContentsMargins(0, 0, 0, 0);
    m_status =
        new till::TillStatus(this, m_statusPlace, [this](const QString& text) { snack(text); });
    actions->addWidget(m_statusPlace);
    buildActions(actions);
    row->addWidget(m_actions);
    return m_appBar;
}

bool TillScreen::eventFilter(QObject* watched, QEvent* event) {
    // The label is cut to the button's width in the button's font, which its style sheet may
    // set only once the button is first shown, after the cut was made.
    const bool fitting = event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
                         event->type() == QEvent::StyleChange;
    if (watched == m_cartButton && fitting && m_bottomBar->isVisible())
        refreshCartButton();
    if (watched == m_titleBlock && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        try {
            if (Session::I().branches().size() >= 2)
                Q_EMIT branchSwitchRequested();
        } catch (const std::exception&) {
            // Unreadable branch data: no switch.
        }
    }
    // The search field would take some bound keys for itself (Ctrl+D deletes, for one).
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        runBinding(static_cast<QKeyEvent*>(event)))
        return true;
    // The tiles follow the width the product view really got, which is settled only after the
    // screen's own resize.
    if (m_productView && watched == m_productView->viewport() && event->type() == QEvent::Resize)
        layoutTiles();
    if (m_productView && watched == m_productView->viewport() && event->type() == QEvent::Paint)
        fillProductsBackground(static_cast<QPaintEvent*>(event)->region());
    return QWidget::eventFilter(watched, event);
}

void TillScreen::refreshFrame() {
    const bool isWide = wide();
    Session& s = Session::I();
    int branchCount = 0;
    QString shop;
    QString symbol;
    try {
        branchCount = int(s.branches().size());
        shop = s.shopName();
        symbol = s.symbol();
    } catch (const std::exception&) {
        // Bootstrap data of the wrong shape shows as empty.
    }
    m_brandMark->setVisible(isWide);
    m_shopName->setFullText(shop);
    m_branchArrow->setVisible(branchCount > 1);
    m_titleBlock->setCursor(branchCount >= 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_cashier->setFullText(QStringLiteral("Cashier: ") + s.cashier());
    m_status->refresh();
    refreshActions();

    m_cartColumn->setVisible(isWide);
    m_fullBar->display(m_sales.tickets(), m_sales.activeIndex(), symbol);
    const Ticket& t = m_sales.active();
    const bool bottom = !isWide && !t.lines().isEmpty();
    m_bottomBar->setVisible(bottom);
    if (bottom)
        refreshCartButton();
    if (isWide != m_wideShown) {
        m_wideShown = isWide;
        layoutTiles();
    }
}

void TillScreen::refreshCartButton() {
    const Ticket& t = m_sales.active();
    QString symbol;
    try {
        symbol = Session::I().symbol();
    } catch (const std::exception&) {
        // Bootstrap data of the wrong shape shows no symbol.
    }
    const QString rest = QStringLiteral(" · ") + wholeCount(t.count()) +
                         QStringLiteral(" item(s) · ") + money(t.total(), symbol);
    const QString whole = t.label() + rest;
    const QFontMetrics fm(m_cartButton->font());
    // The button's padding and frame: its width less that of the text it shows now.
    const int chrome =
        m_cartButton->QPushButton::sizeHint().width() - fm.horizontalAdvance(m_cartButton->text());
    const int room = m_cartButton->width() - chrome - fm.horizontalAdvance(rest);
    const QString label = fm.horizontalAdvance(t.label()) <= room
                              ? t.label()
                              : fm.elidedText(t.label(), Qt::ElideRight, std::max(0, room));
    QString shown = label + rest;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (m_cartButton->text() != shown)
        m_cartButton->setText(shown);
    const QString tip = label == t.label() ? QString() : whole;
    if (m_cartButton->toolTip() != tip)
        m_cartButton->setToolTip(tip);
}

void TillScreen::refresh() {
    refreshFrame();
    refreshBrowser();
    refreshCart();
}

void TillScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
    layoutTiles();
}

void TillScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    layoutTiles();
    focusSearch();
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        // After the first frame: the one-time fingerprint offer.
        QTimer::singleShot(0, this, [this] { m_status->offerBiometric(); });
    }
}

// ---- State funnel ----

void TillScreen::setState(const std::function<void()>& change) {
    if (change)
        change();
    refresh();
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
    saveTickets();
    schedulePromotionCheck();
}

void TillScreen::saveTickets() {
    if (!m_restored)
        return;
    try {
        const QString key = QString::fromLatin1(till::kOpenTicketsKey);
        const QString record = QString::fromStdString(m_sales.toRecord().dump());
        // Most changes (a product load, a refresh) leave the open sales as stored: reading
        // costs far less than a write. The file is asked, not a copy: a sign-out empties the
        // table.
        if (LocalDb::get(key) == record)
            return;
        // In the file before the change is drawn; the disk's sync follows on a worker, as one
        // on this thread took up to tens of milliseconds of a scan on a busy disk.
        LocalDb::setSyncedLater(key, record);
    } catch (const std::exception& e) {
        // Not reported: the next change saves again.
        qWarning("saving the open sales failed: %s", e.what());
    }
}

void TillScreen::saveView() {
    try {
        LocalDb::setJson(QString::fromLatin1(till::kTillViewKey), m_view.toJson());
    } catch (const std::exception& e) {
        qWarning("saving the till view failed: %s", e.what());
    }
}

QCoro::Task<void> TillScreen::restoreTickets() {
    try {
        const std::optional<QString> text =
            LocalDb::get(QString::fromLatin1(till::kOpenTicketsKey));
        m_restored = true;
        if (!text)
            co_return;
        std::optional<till::OpenSales> stored = till::OpenSales::fromRecordText(*text);
        if (!stored)
            co_return;
        setState([&] { m_sales = std::move(*stored); });
    } catch (const std::exception& e) {
        m_restored = true;
        qWarning("reading the open sales failed: %s", e.what());
    }
}

QCoro::Task<void> TillScreen::restoreView() {
    try {
        const std::optional<till::TillView> stored =
            till::TillView::fromJson(LocalDb::getJson(QString::fromLatin1(till::kTillViewKey)));
        if (!stored)
            co_return;
        setState([&] { m_view = *stored; });
        co_await load();
    } catch (const std::exception& e) {
        qWarning("reading the till view failed: %s", e.what());
    }
}

// ---- Products ----

till::ProductQuery TillScreen::currentQuery() const {
    till::ProductQuery query;
    query.search = till::multiplier(m_search->text()).rest.trimmed();
    query.category = m_category;
    query.sort = m_view.sort;
    return query;
}

bool TillScreen::loading() const {
    return m_keyTimer->isActive() || m_loadRunning;
}

bool TillScreen::settled() const {
    return m_restored && !loading() && !m_dayRunning;
}

void TillScreen::searchEdited(const QString& text) {
    m_clearSearch->setVisible(!text.isEmpty());
    // A key after a pause is answered at once; keys that follow it faster than a frame (a
    // scanner's) wait until they pause, and then one load answers the newest text. The pause
    // is counted from the end of the last key's work: keys that queued up meanwhile come in
    // a burst.
    const qint64 now = Clock::steadyMs();
    const bool pause =
        !m_keyTimer->isActive() && (m_lastKeyAt < 0 || now - m_lastKeyAt >= kKeyFrameMs);
    if (pause) {
        // A scanner types into the emptied field: the answer to the first key there is shown
        // no sooner than a scanner's next key would come, so that the first digit of a code
        // never shows its products. Every other key after a pause is answered at once.
        m_holdUntil = !text.isEmpty() && m_fieldWasEmpty ? now + kKeyHoldMs : -1;
        loadForText();
    } else {
        m_keyTimer->start();
    }
    m_fieldWasEmpty = text.isEmpty();
    m_lastKeyAt = Clock::steadyMs();
}

void TillScreen::loadForText() {
    // The field holds the text whose products are shown again (a scan's code emptied after
    // Return), and none of them changed: nothing to load, and a load still running for a
    // text typed since is dropped.
    if (m_shownQuery == currentQuery() && m_catalog.unchangedSince(m_shownGeneration)) {
        m_keyTimer->stop();
        m_holdUntil = -1;
        if (m_loadRunning) {
            ++m_loadSeq;
            m_dropLoad = true;
            if (m_askCancel)
                *m_askCancel = true;
        }
        return;
    }
    load();
}

QCoro::Task<void> TillScreen::load() {
    // Loads apply in the order they were asked for: a load answers the query of the moment
    // and is applied only while no newer one was asked for.
    m_keyTimer->stop();
    ++m_loadSeq;
    m_dropLoad = false;
    QPointer<TillScreen> self(this);
    if (m_loadRunning) {
        // The running load asks again for the newest query; its read, for an older one,
        // stops. This one ends with it, so that awaiting it awaits the newest answer.
        if (m_askCancel)
            *m_askCancel = true;
        while (self && m_loadRunning)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return;
    }
    m_loadRunning = true;
    try {
        while (true) {
            const quint64 asked = m_loadSeq;
            const till::ProductQuery query = currentQuery();
            db::Database& database = LocalDb::open();
            // The index answers the row ids here, and of their rows only those of the tiles in
            // view are read: the ones not kept from earlier answers, here when they are few,
            // else on the database's worker. While the index is being built the database
            // answers there, the same rows in the same order.
            std::optional<till::ProductCatalog::Listing> listing =
                m_catalog.listing(database, query);
            m_askCancel = std::make_shared<std::atomic<bool>>(false);
            till::ProductCatalog::Fetched fetched;
            std::optional<till::ProductAnswer> plain;
            const std::pair<std::size_t, std::size_t> inView = rangeInView();
            std::size_t first = inView.first;
            const std::size_t count = inView.second;
            std::vector<std::int64_t> missing;
            if (listing) {
                const std::size_t n = listing->rowids.size();
                // A shorter list than the one scrolled through shows its end.
                if (first >= n)
                    first = n > count ? n - count : 0;
                missing = m_catalog.missingIn(*listing, first, count);
            }
            bool stopped = false;
            try {
                if (listing && missing.size() <= kRowsReadHere) {
                    fetched = till::ProductCatalog::readRows(database, missing);
                } else if (listing) {
                    // Named, not temporaries of the co_await expression: GCC 12 destroys those
                    // twice.
                    auto job = [ids = std::move(missing)](db::Database& d) {
                        return till::ProductCatalog::readRows(d, ids);
                    };
                    QCoro::Task<till::ProductCatalog::Fetched> reading =
                        db::read(std::move(job), m_askCancel);
                    fetched = co_await std::move(reading);
                } else if (std::optional<QFuture<void>> applying = m_catalog.catchingUp()) {
                    // Many changes at once (a sync's) go into the index on a worker: it
                    // answers once they are in, for the query of that moment.
                    co_await *applying;
                    if (!self)
                        co_return;
                    continue;
                } else {
                    auto job = [query](db::Database& d) {
                        return till::ProductCatalog::fromDatabase(d, query);
                    };
                    QCoro::Task<till::ProductAnswer> reading =
                        db::read(std::move(job), m_askCancel);
                    plain = co_await std::move(reading);
                }
            } catch (const db::Error& e) {
                // Stopped for a newer query; any other failure is reported below.
                if (e.code() != SQLITE_INTERRUPT || !self || asked == m_loadSeq)
                    throw;
                stopped = true;
            }
            if (!self)
                co_return;
            if (!stopped && asked == m_loadSeq && m_holdUntil > Clock::steadyMs()) {
                const auto wait = std::chrono::milliseconds(m_holdUntil - Clock::steadyMs());
                co_await QCoro::sleepFor(wait);
                if (!self)
                    co_return;
            }
            if (asked != m_loadSeq) {
                if (!m_dropLoad)
                    continue;
                // The products shown are those of the text now in the field.
                m_dropLoad = false;
                break;
            }
            m_holdUntil = -1;
            // Keys typed meanwhile wait for their own load once they pause: this answer, for
            // a text no longer in the field, is not shown.
            if (query != currentQuery()) {
                if (m_keyTimer->isActive())
                    break;
                continue;
            }
            std::vector<std::optional<Json>> rows;
            QStringList categories;
            if (listing) {
                std::vector<Json> read =
                    m_catalog.rowsIn(*listing, first, count, std::move(fetched));
                rows.resize(listing->rowids.size());
                for (std::size_t k = 0; k < read.size(); ++k)
                    rows[first + k] = std::move(read[k]);
                // A row that went away after the index was asked is not listed.
                for (std::size_t k = read.size(); k-- > 0;) {
                    if (!rows[first + k]->is_null())
                        continue;
                    rows.erase(rows.begin() + std::ptrdiff_t(first + k));
                    listing->rowids.erase(listing->rowids.begin() + std::ptrdiff_t(first + k));
                }
                listing->missing.clear();
                categories = std::move(listing->categories);
                m_shownGeneration = listing->generation;
            } else {
                rows.assign(std::make_move_iterator(plain->rows.begin()),
                            std::make_move_iterator(plain->rows.end()));
                categories = std::move(plain->categories);
                m_shownGeneration.reset();
            }
            m_shownQuery = query;
            m_loadRunning = false;
            applyLoad(std::move(listing), std::move(rows), std::move(categories));
            co_return;
        }
        m_loadRunning = false;
    } catch (const std::exception& e) {
        // Only while the till is still there (a failure may come after it was closed).
        if (!self)
            co_return;
        m_loadRunning = false;
        qWarning("loading the products failed: %s", e.what());
        // The change that asked for the load still goes through.
        setState();
    }
}

void TillScreen::applyLoad(std::optional<till::ProductCatalog::Listing> listing,
                           std::vector<std::optional<Json>> rows, QStringList categories) {
    setState([&] {
        std::vector<std::int64_t> ids;
        std::optional<till::ProductModel::Widest> widest;
        if (listing) {
            ids = listing->rowids;
            widest = till::ProductModel::Widest{listing->widestPrice, listing->widestStock};
        } else {
            ids.assign(rows.size(), -1);
        }
        m_listing = std::move(listing);
        m_reloadAsked = false;
        m_model->show(std::move(ids), std::move(rows), std::move(widest));
        m_categories = std::move(categories);
    });
    Q_EMIT productsLoaded();
}

std::vector<Json> TillScreen::readListed(std::size_t first, std::size_t count) {
    if (!m_listing)
        return {};
    db::Database& database = LocalDb::open();
    std::vector<Json> rows = m_catalog.rowsIn(
        *m_listing, first, count,
        till::ProductCatalog::readRows(database, m_catalog.missingIn(*m_listing, first, count)));
    // A product removed since the list was answered: the list is answered again.
    const bool gone =
        std::any_of(rows.begin(), rows.end(), [](const Json& r) { return r.is_null(); });
    if (gone && !m_reloadAsked) {
        m_reloadAsked = true;
        QTimer::singleShot(0, this, [this] { load(); });
    }
    return rows;
}

const std::vector<Json>& TillScreen::products() const {
    const int n = m_model->rowCount();
    m_model->read(0, n);
    m_productsRead.clear();
    m_productsRead.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        if (const Json& row = m_model->row(i); !row.is_null())
            m_productsRead.push_back(row);
    return m_productsRead;
}

int TillScreen::productCount() const {
    return m_model->rowCount();
}

void TillScreen::onSession() {
    Session& s = Session::I();
    if (m_promosPending && s.online()) {
        m_promosPending = false;
        for (const auto& t : m_sales.tickets())
            t->setLastPromoSig(QString());
    }
    // Either way one state change, which saves the open sales again: after a sign-out they
    // come back at the next sign-in.
    if (!s.syncing()) {
        // The sales may have changed (a queued sale, a sync's end, a branch switch): today's
        // figures follow them, and only them, not the product loads of every keystroke. Their
        // read is asked first, so that the products read after it.
        loadDay();
        load();
    } else {
        setState();
    }
}

// ---- Open sales ----

void TillScreen::newSale() {
    setState([&] { m_sales.newSale(); });
    focusSearch();
}

QCoro::Task<void> TillScreen::closeSale(int index) {
    try {
        QPointer<TillScreen> self(this);
        if (index < 0 || index >= m_sales.count())
            co_return;
        const till::OpenSales::TicketPtr sale = m_sales.tickets().at(index);
        if (!sale->lines().isEmpty()) {
            const QString title = QStringLiteral("Discard ") + sale->label() + QStringLiteral("?");
            const QString text = wholeCount(sale->count()) + QStringLiteral(" item(s), ") +
                                 money(sale->total(), Session::I().symbol()) +
                                 QStringLiteral(". Nothing has been paid.");
            const QString yes = QStringLiteral("Discard");
            const QString no = QStringLiteral("Keep");
            const bool discard = co_await ui::confirm(this, title, text, yes, no);
            if (!self || !discard)
                co_return;
        }
        // The sale may have moved while the question was open.
        const qsizetype now = m_sales.tickets().indexOf(sale);
        if (now < 0)
            co_return;
        setState([&] { m_sales.close(int(now)); });
    } catch (const std::exception& e) {
        qWarning("closing a sale failed: %s", e.what());
    }
}

QCoro::Task<void> TillScreen::pay() {
    try {
        QPointer<TillScreen> self(this);
        const till::OpenSales::TicketPtr sale = m_sales.activePtr();
        if (sale->lines().isEmpty())
            co_return;
        if (!co_await settlePromotions(sale) || !self)
            co_return;
        const PayRoad road = payRoad() ? payRoad() : PayRoad(&PaySheet::pay);
        SaleInput input = SaleInput::fromTicket(*sale);
        auto dropped = std::make_shared<bool>(false);
        // Runs once the sale is in the outbox, however the sheet closes afterwards.
        auto onQueued = [self, sale, dropped] {
            if (!self || *dropped)
                return;
            *dropped = true;
            self->setState([&] { self->m_sales.removePaid(sale); });
            self->load();
        };
        const bool paid = co_await road(this, std::move(input), onQueued);
        if (!self)
            co_return;
        if (paid && !*dropped) {
            *dropped = true;
            setState([&] { m_sales.removePaid(sale); });
        }
        if (paid) {
            co_await load();
            if (self)
                focusSearch();
        }
    } catch (const std::exception& e) {
        if (QPointer<TillScreen>(this))
            snack(QString::fromUtf8(e.what()));
    }
}

// ---- Cart sheet of the narrow layout ----

QCoro::Task<void> TillScreen::openCartSheet() {
    QPointer<TillScreen> self(this);
    auto* sheet = new ui::Sheet(this);
    sheet->setObjectName(QStringLiteral("cartSheet"));
    sheet->setFullHeight(true);
    auto* box = new QWidget(sheet->panel());
    box->setObjectName(QStringLiteral("cartSheetPanel"));
    box->setFixedHeight(qRound(window()->height() * 0.88));
    // The cart panel (in its sheet form) fills this box and is rebuilt at every revision.
    new QVBoxLayout(box);
    box->layout()->setContentsMargins(0, 0, 0, 0);
    m_sheetPanel = new till::CartPanel(this, true, box);
    box->layout()->addWidget(m_sheetPanel);
    m_sheetPanel->refresh();
    sheet->content()->addWidget(box);
    m_cartSheet = sheet;
    sheet->open();
    co_await sheet->answer<QVariant>();
    if (!self)
        co_return;
    // The screen behind the sheet catches up with what changed inside it.
    setState();
}
