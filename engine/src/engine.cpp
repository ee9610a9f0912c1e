// The engine over Qt: loads the application library, runs its entry point on the UI thread
// inside a view, and keeps the messenger, the plug-in registrars and the platform views.
#include <corvane/embedder.h>
#include <corvane/engine_app.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace corvane {
namespace {

QApplication* ensureApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    // No shared OpenGL contexts here: asking for them brings up an OpenGL driver (on a machine
    // without a graphics driver, a software renderer and its threads) before the first frame.
    // The web view plug-in's browser sees to its own when it is first loaded.
    static int argc = 1;
    static char name[] = "zel_till";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// The first text the application lays out reads the system's fonts: fontconfig's configuration
// and the cache of every font, some ten milliseconds. The font database is thread-safe, so that
// is read on a worker while the application library loads and its first page is built; the
// UI thread waits only for what is left of it. Once for the process.
void readFontsAhead() {
    static bool started = false;
    if (started)
        return;
    started = true;
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
}

QString fromWide(const CorvaneWideChar* text) {
    if (!text)
        return {};
    QString out;
    for (; *text; ++text)
        out.append(QChar(static_cast<char16_t>(*text)));
    return out;
}

// Project paths are written with backslashes; they count from the program's own folder.
QString resolvePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() || QDir::isAbsolutePath(p))
        return p;
    return QDir(QCoreApplication::applicationDirPath()).filePath(p);
}

class EngineImpl;

// The frame drawn while the view is hidden goes band by band through one small image: a
// frame-sized image is a few megabytes of new memory whose first touch costs more than
// drawing into it.
constexpr int kBandHeight = 64;

// The engine's view: the native window of the controller; the application's root widget
// fills it. The host gives the view the keyboard focus (at start and on every activation of
// its window); the view holds none itself and passes it on to the widget inside that had it
// last, or that the application chose, as a native program's focus stays in its field.
class EngineView : public QWidget {
public:
    explicit EngineView(EngineImpl* engine) : m_engine(engine) {
        setAttribute(Qt::WA_NativeWindow, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    void setRoot(QWidget* root);
    QWidget* root() const { return m_root; }

    // Draws one frame even while the window is hidden, as an engine that renders before its
    // window is shown does, then runs the frame callbacks.
    void drawFrame();

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void passFocusOn(Qt::FocusReason reason, QWidget* choice = nullptr);

    EngineImpl* m_engine;
    QPointer<QWidget> m_root;
};

class RegistrarImpl : public PluginRegistrar {
public:
    RegistrarImpl(EngineImpl* engine, QString name) : m_engine(engine), m_name(std::move(name)) {}
    Messenger* messenger() override;
    void registerViewFactory(const QString& viewType, PlatformViewFactory factory) override;
    QString pluginName() const override { return m_name; }

private:
    EngineImpl* m_engine;
    QString m_name;
};

class EngineImpl : public AppContext {
public:
    QString assetsDir;
    QString icuDataPath;
    QString libraryPath;
    QString entrypoint;
    QStringList args;
    Messenger bus;
    std::vector<std::unique_ptr<RegistrarImpl>> registrars;
    QHash<QString, PlatformViewFactory> viewFactories;
    QLibrary library;
    AppEntryPoint entry = nullptr;
    QPointer<EngineView> view;
    std::vector<std::pair<void (*)(void*), void*>> frameCallbacks;
    bool framePending = false;

    ~EngineImpl() override {
        // Callbacks that never ran belong to whoever set them; they are only dropped here.
        frameCallbacks.clear();
    }

    QStringList arguments() const override { return args; }
    QString assetsPath() const override { return assetsDir; }
    Messenger* messenger() override { return &bus; }
    void setRootWidget(QWidget* root) override {
        if (view)
            view->setRoot(root);
    }
    QWidget* rootParent() override { return view; }
    QWidget* createPlatformView(const QString& viewType, int viewId, const Json& viewArgs,
                                QWidget* parent) override {
        auto it = viewFactories.constFind(viewType);
        if (it == viewFactories.constEnd())
            return nullptr;
        return it.value()(viewId, viewArgs, parent);
    }

    bool loadApplication(QString* why) {
        library.setFileName(libraryPath);
        if (!library.load()) {
            *why = library.errorString();
            return false;
        }
        const QByteArray symbol =
            entrypoint.isEmpty() ? QByteArray(CORVANE_DEFAULT_ENTRYPOINT) : entrypoint.toUtf8();
        entry = reinterpret_cast<AppEntryPoint>(library.resolve(symbol.constData()));
        if (!entry) {
            *why =
                QStringLiteral("The application has no entry point ") + QString::fromUtf8(symbol);
            return false;
        }
        return true;
    }

    void scheduleFrame() {
        if (framePending)
            return;
        framePending = true;
        QTimer::singleShot(0, &bus, [this] {
            framePending = false;
            // Nothing is drawn before the application has put its content in: a window
            // shown earlier would show an empty view, and keys typed into it would be lost.
            if (view && view->root())
                view->drawFrame();
        });
    }

    void framesDrawn() {
        auto callbacks = std::move(frameCallbacks);
        frameCallbacks.clear();
        for (auto& [callback, data] : callbacks)
            callback(data);
    }
};

Messenger* RegistrarImpl::messenger() {
    return &m_engine->bus;
}
void RegistrarImpl::registerViewFactory(const QString& viewType, PlatformViewFactory factory) {
    m_engine->viewFactories.insert(viewType, std::move(factory));
}

void EngineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_root && !m_engine->frameCallbacks.empty())
        QTimer::singleShot(0, &m_engine->bus, [e = m_engine] { e->framesDrawn(); });
}

void EngineView::setRoot(QWidget* root) {
    // The focus in the old content (or on the view) moves into the new one.
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    const bool chosen = window()->focusWidget() == this;
    if (m_root)
        m_root->deleteLater();
    m_root = root;
    if (!root)
        return;
    // Moving into another window forgets the widget the content chose: it is kept here.
    const QPointer<QWidget> choice = root->focusWidget();
    layout()->addWidget(root);
    if (hadFocus || chosen)
        passFocusOn(Qt::OtherFocusReason, choice);
    // The first frame is the first one with the application in it.
    if (!m_engine->frameCallbacks.empty())
        m_engine->scheduleFrame();
}

void EngineView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    passFocusOn(event->reason());
}

void EngineView::passFocusOn(Qt::FocusReason reason, QWidget* choice) {
    if (!m_root)
        return;
    const auto usable = [this](QWidget* w) {
        return w && w != this && isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(this) &&
               w->focusPolicy() != Qt::NoFocus;
    };
    // The widget the content last gave the focus to (Qt keeps it through deactivations and
    // for content not shown yet), else the content itself, which may pass it on in turn.
    QWidget* target = usable(choice) ? choice : m_root->focusWidget();
    (usable(target) ? target : m_root.data())->setFocus(reason);
}

void EngineView::drawFrame() {
    if (isVisible()) {
        update();
        return;
    }
    if (auto* l = layout())
        l->activate();
    const QSize whole = size().expandedTo(QSize(1, 1));
    const int band = std::min(whole.height(), kBandHeight);
    QImage frame(whole.width(), band, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < whole.height(); y += band)
        render(&frame, QPoint(), QRegion(0, y, whole.width(), band));
    m_engine->framesDrawn();
}

struct ControllerImpl {
    std::unique_ptr<EngineImpl> engine;
    // The host makes the view a child of its window; should that window go first, the view
    // goes with it, so it is only watched here.
    QPointer<EngineView> view;
};

EngineImpl* engineOf(CorvaneEngineRef ref) {
    return reinterpret_cast<EngineImpl*>(ref);
}
ControllerImpl* controllerOf(CorvaneViewControllerRef ref) {
    return reinterpret_cast<ControllerImpl*>(ref);
}

}  // namespace

PluginRegistrar* registrarFromRef(CorvanePluginRegistrarRef ref) {
    return reinterpret_cast<RegistrarImpl*>(ref);
}

}  // namespace corvane

using namespace corvane;

extern "C" {

CorvaneEngineRef CorvaneDesktopEngineCreate(const CorvaneDesktopEngineProperties* props) {
    if (!props)
        return nullptr;
    ensureApplication();
    readFontsAhead();
    auto engine = std::make_unique<EngineImpl>();
    engine->assetsDir = resolvePath(fromWide(props->assets_path));
    engine->icuDataPath = resolvePath(fromWide(props->icu_data_path));
    engine->libraryPath = resolvePath(fromWide(props->application_library_path));
    engine->entrypoint = props->entrypoint ? QString::fromUtf8(props->entrypoint) : QString();
    for (int i = 0; i < props->entrypoint_argc; ++i)
        engine->args << QString::fromUtf8(props->entrypoint_argv[i]);
    return reinterpret_cast<CorvaneEngineRef>(engine.release());
}

bool CorvaneDesktopEngineDestroy(CorvaneEngineRef engine) {
    delete engineOf(engine);
    return true;
}

void CorvaneDesktopEngineReloadSystemFonts(CorvaneEngineRef engine) {
    EngineImpl* e = engineOf(engine);
    if (!e || !e->view)
        return;
    // Qt offers no public rescan of the system's fonts; what it can do is lay the view out
    // and paint it again with the fonts as it now resolves them.
    e->view->updateGeometry();
    e->view->update();
}

void CorvaneDesktopEngineSetNextFrameCallback(CorvaneEngineRef engine, void (*callback)(void*),
                                              void* user_data) {
    EngineImpl* e = engineOf(engine);
    if (!e || !callback)
        return;
    e->frameCallbacks.emplace_back(callback, user_data);
    e->scheduleFrame();
}

CorvanePluginRegistrarRef CorvaneDesktopEngineGetPluginRegistrar(CorvaneEngineRef engine,
                                                                 const char* plugin_name) {
    EngineImpl* e = engineOf(engine);
    if (!e)
        return nullptr;
    e->registrars.push_back(
        std::make_unique<RegistrarImpl>(e, QString::fromUtf8(plugin_name ? plugin_name : "")));
    return reinterpret_cast<CorvanePluginRegistrarRef>(e->registrars.back().get());
}

CorvaneViewControllerRef CorvaneDesktopViewControllerCreate(int width, int height,
                                                            CorvaneEngineRef engine) {
    EngineImpl* e = engineOf(engine);
    QString why;
    if (!e || width < 0 || height < 0 || !e->loadApplication(&why)) {
        std::cerr << "Failed to create view controller." << std::endl;
        if (!why.isEmpty())
            std::cerr << why.toStdString() << std::endl;
        return nullptr;
    }
    auto controller = std::make_unique<ControllerImpl>();
    controller->engine.reset(e);
    controller->view = new EngineView(e);
    const qreal ratio = controller->view->devicePixelRatioF();
    controller->view->resize(int(std::floor(width / ratio)), int(std::floor(height / ratio)));
    e->view = controller->view;
    // The application starts from the event loop, after the host has registered its plug-ins.
    QTimer::singleShot(0, &e->bus, [e] {
        try {
            e->entry(e);
        } catch (const std::exception& error) {
            std::cerr << "The application failed to start: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "The application failed to start." << std::endl;
        }
    });
    return reinterpret_cast<CorvaneViewControllerRef>(controller.release());
}

void CorvaneDesktopViewControllerDestroy(CorvaneViewControllerRef ref) {
    ControllerImpl* c = controllerOf(ref);
    if (!c)
        return;
    delete c->view.data();
    c->engine.reset();
    delete c;
}

CorvaneEngineRef CorvaneDesktopViewControllerGetEngine(CorvaneViewControllerRef ref) {
    ControllerImpl* c = controllerOf(ref);
    return c ? reinterpret_cast<CorvaneEngineRef>(c->engine.get()) : nullptr;
}

CorvaneViewRef CorvaneDesktopViewControllerGetView(CorvaneViewControllerRef ref) {
    ControllerImpl* c = controllerOf(ref);
    return c ? reinterpret_cast<CorvaneViewRef>(c->view.data()) : nullptr;
}

void CorvaneDesktopViewControllerForceRedraw(CorvaneViewControllerRef ref) {
    ControllerImpl* c = controllerOf(ref);
    if (!c || !c->view)
        return;
    c->view->update();
    if (!c->engine->frameCallbacks.empty())
        c->engine->scheduleFrame();
}

bool CorvaneDesktopViewControllerHandleTopLevelWindowProc(CorvaneViewControllerRef, void*,
                                                          unsigned int, uintptr_t, intptr_t,
                                                          intptr_t*) {
    // The Qt view gets its input from Qt itself; no window message needs the engine.
    return false;
}

void* CorvaneDesktopViewGetHWND(CorvaneViewRef view) {
    return static_cast<QWidget*>(reinterpret_cast<EngineView*>(view));
}

unsigned int CorvaneDesktopGetDpiForMonitor(void* monitor) {
    auto* screen = static_cast<QScreen*>(monitor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return static_cast<unsigned int>(std::lround(96.0 * screen->devicePixelRatio()));
}

void CorvaneDesktopResyncOutputStreams(void) {
    std::ios::sync_with_stdio(true);
}

}  // extern "C"
