#pragma once
// The sale screen the root view shows while the till is signed in to a branch: the open
// sales, the product browser, the one road that adds an item, and the frame (wide with the
// cart column beside the products, narrow with the cart in a bottom sheet).
//
// The data and rules live in plain classes (OpenSales, TillView, ProductCatalog); this widget
// holds them, funnels every change through setState() and brings its widgets in line in
// refresh(). Its member functions are split by area over these files: till_screen.cpp (state,
// loads, open sales, frame), product_browser.cpp (search, chips, tiles and rows), adding.cpp
// (adding items), cart_panel.cpp (the cart's panel), promotions.cpp (scheduling the
// promotion checks), service_details.cpp (customer, table, server, kitchen), day_figures.cpp
// (today's figures, the till session), till_actions.cpp (the actions row and the keys) and
// till_status.cpp (the branch switch; the status chip and its flows, sign in again and the
// fingerprint offer, are TillStatus's, in the same file).

#include "core/receipts/records.h"
#include "core/store/open_sales.h"
#include "core/store/product_search.h"
#include "screens/till/day_figures.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <corvane/json.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QAction;
class QHBoxLayout;
class QBoxLayout;
class QKeyEvent;
class QTimer;

namespace ui {
class ElidedLabel;
class Sheet;
}  // namespace ui

namespace till {
class CartEditing;
class TillStatus;
class ProductModel;
class ProductDelegate;
class TicketBar;
class CartPanel;
class PromotionChecks;
}  // namespace till

class TillScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    // The window width from which the till lays out wide.
    static constexpr int kWideFrom = 840;
    static constexpr int kCartColumnWidth = 420;
    static constexpr int kSnackWidth = 420;
    static constexpr int kKeysDialogWidth = 420;

    // The payment sheet, as the till opens it: answers true when the sale was queued and its
    // receipt closed; onQueued runs once the sale is in the outbox.
    using PayRoad =
        std::function<QCoro::Task<bool>(QWidget*, SaleInput, std::function<void()> onQueued)>;
    // Tests replace the payment sheet; an empty road restores it.
    static void setPayRoadForTesting(PayRoad road);

    explicit TillScreen(QWidget* parent = nullptr);
    ~TillScreen() override;

    // ---- State (read by the other parts of the till and by tests) ----
    const till::OpenSales& sales() const { return m_sales; }
    // The rows of the products listed, in order, each read now if it was not yet (tests and
    // benchmarks: the till itself reads only the rows of the tiles in view). Valid until the
    // next call.
    const std::vector<Json>& products() const;
    // How many products are listed.
    int productCount() const;
    const QStringList& categories() const { return m_categories; }
    const std::optional<QString>& category() const { return m_category; }
    const till::TillView& view() const { return m_view; }
    int revision() const { return m_revision; }
    // How many times the product view was laid out (for tests).
    int tileLayouts() const { return m_tilesLaidOut; }
    bool wide() const;
    QLineEdit* searchField() const { return m_search; }

    // Every change of the till's data goes through here: the change, then the widgets are
    // brought in line, the revision is raised, the open sales are saved and the promotion
    // check is scheduled.
    void setState(const std::function<void()>& change = {});

    // The product query for the search text, category and sort of the moment.
    QCoro::Task<void> load();
    // A load asked for (by a key, or while the index is built) has not been applied yet.
    bool loading() const;
    // What the till shows at its start is in place: the stored sales are read back, and no
    // product load or read of today's figures runs (tests wait for it).
    bool settled() const;
    // Keys typed closer together than this are answered by one load of the newest text.
    static constexpr int kKeyFrameMs = 16;
    // The answer to the first key into the empty field, after a pause, is shown no sooner
    // than this after the key: by then a scanner has typed its next digit.
    static constexpr int kKeyHoldMs = 8;
    // A load reads at most this many rows itself, as many as the tiles of a large screen and
    // those around them (a handful of lookups by row id, quicker than a hand-over to a
    // worker); more are read on the database's worker.
    static constexpr std::size_t kRowsReadHere = 96;
    // Besides the tiles in view, a load reads those of this many more rows of tiles (or of
    // list rows) above and below them.
    static constexpr int kRowsAround = 1;
    const till::ProductCatalog& catalog() const { return m_catalog; }
    void newSale();
    QCoro::Task<void> closeSale(int index);
    QCoro::Task<void> pay();
    // The one road of an item into the active sale.
    QCoro::Task<void> add(Json product, double times = 1);
    double held(const QString& xid) const { return m_sales.held(xid); }
    void snack(const QString& text);
    bool has(const QString& feature) const;

    // Browser operations (product_browser.cpp).
    QCoro::Task<void> tap(Json product);
    QCoro::Task<void> onSubmit(QString text);
    void toggleView();
    void chooseCategory(std::optional<QString> category);
    void chooseSort(const QString& sort);
    // Shows or hides today's figures (F10).
    void toggleDay();
    const till::DayFigures& dayStats() const { return m_dayStats; }

    // ---- The cart: cart_panel.cpp, cart_editing.cpp, promotions.cpp, service_details.cpp ----
    // Changes of the active sale made from the cart panel and the keys.
    till::CartEditing* cartEditing() const { return m_cartEditing; }
    // The details of service around the active sale.
    QCoro::Task<void> pickCustomer();
    QCoro::Task<void> pickTable();
    QCoro::Task<void> pickServer();
    QCoro::Task<void> sendToKitchen();
    till::CartPanel* cartPanel() const { return m_cartPanel; }
    // Pay is waiting for the promotion check of the sale (its button shows it).
    bool payChecking() const { return m_payChecking; }
    // No promotion check waits for its pause or for its answer: none can change a sale until
    // the next change (tests wait for it).
    bool promotionsIdle() const;

Q_SIGNALS:
    void revisionChanged(int revision);
    // After each product load was applied (tests wait on it).
    void productsLoaded();
    // A tap on the shop's name with two or more branches; the branch switch answers it.
    void branchSwitchRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ---- till_screen.cpp ----
    void buildFrame();
    QWidget* buildAppBar();
    void refresh();
    void refreshFrame();
    // The narrow layout's bottom button: the sale's label gives way, its count and amount never.
    void refreshCartButton();
    void saveTickets();
    void saveView();
    QCoro::Task<void> restoreTickets();
    QCoro::Task<void> restoreView();
    void onSession();
    void schedulePromotionCheck();
    QCoro::Task<void> openCartSheet();
    void refreshCartSheet();
    void focusSearch();
    // Shows the answer of a load: the listing (none: the database answered with every row)
    // and the rows read of it.
    void applyLoad(std::optional<till::ProductCatalog::Listing> listing,
                   std::vector<std::optional<Json>> rows, QStringList categories);
    // The rows [first, first + count) of the listing shown, as the product list asks for them.
    std::vector<Json> readListed(std::size_t first, std::size_t count);
    till::ProductQuery currentQuery() const;
    // A change of the search text: loaded at once after a pause, else once the keys pause.
    void searchEdited(const QString& text);
    // The load of the text in the field, unless its products are shown already.
    void loadForText();

    // ---- product_browser.cpp ----
    QWidget* buildBrowser();
    void refreshBrowser();
    void refreshChips();
    // Lays the tiles or rows out when the mode, the width or the widest tile changed since
    // the last time.
    void layoutTiles();
    // Paints the page's colour over the part of the product view about to be painted, before
    // the view paints its tiles on it.
    void fillProductsBackground(const QRegion& region);
    int tilesWidth() const;
    // The products whose tiles (or rows) are in view, with kRowsAround rows of them above and
    // below: the first and how many.
    std::pair<std::size_t, std::size_t> rangeInView() const;
    void fetchPictures();

    // ---- till_status.cpp ----
    QCoro::Task<void> switchBranch();

    // ---- day_figures.cpp ----
    QCoro::Task<void> loadDay();
    // At start: the products first, today's figures once they have answered.
    QCoro::Task<void> firstLoads();
    QCoro::Task<void> openTillSession();

    // ---- till_actions.cpp ----
    void buildActions(QHBoxLayout* row);
    void refreshActions();
    QCoro::Task<void> openPage(QWidget* page);
    // Manage and Back office: the signed-in user's password first after a PIN switch.
    QCoro::Task<void> openSignedInUsersPage(QWidget* (*make)());
    QCoro::Task<void> openSales(bool reload);
    QCoro::Task<void> lastReceipt();
    void showKeys();
    void nextSale();
    void escape();
    // The till's key bindings; true when the key was one of them.
    bool runBinding(QKeyEvent* event);

    // ---- adding.cpp ----
    QCoro::Task<void> pickVariant(Json parent, double times);
    QCoro::Task<bool> expiryOk(Json product);
    QCoro::Task<std::optional<QString>> askSerial(QString name);

    // ---- The cart ----
    void buildCart();
    void refreshCart();
    QCoro::Task<void> evaluatePromos(std::shared_ptr<Ticket> sale, QString sig);
    // Lets the sale's pending or running promotion check finish before it is paid; false when
    // the payment is not to go on.
    QCoro::Task<bool> settlePromotions(std::shared_ptr<Ticket> sale);
    // The cart's editing changes the open sales through setState().
    friend class till::CartEditing;
    till::CartEditing* m_cartEditing = nullptr;
    till::CartPanel* m_cartPanel = nullptr;
    QPointer<till::CartPanel> m_sheetPanel;
    till::PromotionChecks* m_promos = nullptr;

    // State.
    till::OpenSales m_sales;
    // The listing shown (none: the database answered, and every row was read).
    std::optional<till::ProductCatalog::Listing> m_listing;
    // What products() answered last.
    mutable std::vector<Json> m_productsRead;
    // A read of the listing found a row gone: a load follows.
    bool m_reloadAsked = false;
    QStringList m_categories;
    std::optional<QString> m_category;
    till::TillView m_view;
    int m_revision = 0;
    bool m_promosPending = false;
    bool m_payChecking = false;
    till::DayFigures m_dayStats;
    // The running sums behind the figures, and whether a computation runs (and another is
    // asked for after it).
    till::DayTally m_dayTally;
    bool m_dayRunning = false;
    bool m_dayAgain = false;
    till::ProductCatalog m_catalog;
    quint64 m_loadSeq = 0;
    // The query of the products shown.
    std::optional<till::ProductQuery> m_shownQuery;
    // The index generation the rows shown were answered under (none: the database answered).
    std::optional<std::uint64_t> m_shownGeneration;
    // A load runs (its rows are read on the database's worker); the read stops when cancelled.
    bool m_loadRunning = false;
    // The running load ends without showing its answer.
    bool m_dropLoad = false;
    std::shared_ptr<std::atomic<bool>> m_askCancel;
    // The answer to the key after a pause is not shown before this moment (Clock::steadyMs).
    qint64 m_holdUntil = -1;
    QTimer* m_keyTimer = nullptr;
    qint64 m_lastKeyAt = -1;
    // The search field was empty before the last change of its text.
    bool m_fieldWasEmpty = true;
    // Saves wait until the stored open sales were read back, so that the start state never
    // replaces them.
    bool m_restored = false;

    // Widgets, made once.
    QWidget* m_appBar = nullptr;
    QLabel* m_brandMark = nullptr;
    QWidget* m_titleBlock = nullptr;
    ui::ElidedLabel* m_shopName = nullptr;
    QLabel* m_branchArrow = nullptr;
    ui::ElidedLabel* m_cashier = nullptr;
    QWidget* m_actions = nullptr;
    QWidget* m_statusPlace = nullptr;
    // The status chip and its flows.
    till::TillStatus* m_status = nullptr;
    bool m_firstFrameSeen = false;
    QWidget* m_wideActions = nullptr;
    QWidget* m_phoneActions = nullptr;
    QPushButton* m_backOffice = nullptr;
    QPushButton* m_manage = nullptr;
    QPushButton* m_tools = nullptr;
    QMenu* m_moreMenu = nullptr;
    QAction* m_menuBackOffice = nullptr;
    QAction* m_menuManage = nullptr;
    QAction* m_menuTools = nullptr;
    QBoxLayout* m_body = nullptr;
    QWidget* m_browser = nullptr;
    QWidget* m_dayStripPlace = nullptr;
    till::DayStrip* m_dayStrip = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    till::TicketBar* m_compactBar = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<QPushButton*> m_chips;
    QToolButton* m_sortButton = nullptr;
    QMenu* m_sortMenu = nullptr;
    QToolButton* m_viewSwitch = nullptr;
    QStackedWidget* m_productStack = nullptr;
    QLabel* m_emptyText = nullptr;
    QListView* m_productView = nullptr;
    till::ProductModel* m_model = nullptr;
    till::ProductDelegate* m_delegate = nullptr;
    QWidget* m_cartColumn = nullptr;
    till::TicketBar* m_fullBar = nullptr;
    QWidget* m_cartPanelPlace = nullptr;
    QWidget* m_bottomBar = nullptr;
    QPushButton* m_cartButton = nullptr;
    QPointer<ui::Sheet> m_cartSheet;
    bool m_wideShown = false;
    // What the tiles were last laid out for: the width (tilesWidth()) and the widest tile.
    int m_tilesWidth = -1;
    int m_tilesMaxWidth = 0;
    int m_tilesMinWidth = 0;
    int m_tilesLaidOut = 0;
    int m_tileColumns = 1;
};
