/*
 * Loads pictures over the network for widgets that paint them cropped to a rounded box. setUrl()
 * checks the address and hands the widget to the shared ImageLoader, which answers from its cache
 * or queues it behind a single fetch for that address and width. The result comes back through
 * deliver(), which sets the state, repaints and emits ready() or failed(). A widget may change its
 * address or be deleted meanwhile, so waiting widgets are held by QPointer and late answers are
 * compared with the current address.
 */
#include "ui/network_image.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

namespace ui {

// One per run, owned by the application object so that it goes before Qt does.
class ImageLoader : public QObject {
public:
    static ImageLoader& instance() {
        static QPointer<ImageLoader> loader;
        // The QPointer turns null when the application object deletes the loader, so a later
        // application object in the same process gets a new one.
        if (!loader)
            loader = new ImageLoader(QCoreApplication::instance());
        return *loader;
    }

    void request(NetworkImage* target, const QString& url, int width) {
        // One cache entry per address and decoded width.
        const QString key = width > 0 ? url + QStringLiteral("#w=") + QString::number(width) : url;
        if (const QImage* hit = m_cache.object(key)) {
            // A cache hit is delivered inside the caller's setUrl(), so ready() fires before
            // setUrl() returns; connect to it first.
            target->deliver(url, *hit);
            return;
        }
        auto& waiting = m_waiting[key];
        waiting.append(target);
        // A list longer than one means a fetch for this key is already running, and its answer
        // will reach this widget too.
        if (waiting.size() > 1)
            return;
        ++m_fetches;
        QNetworkRequest req{QUrl(url)};
        req.setTransferTimeout(m_timeoutMs);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_network.get(req);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, key, width] {
            reply->deleteLater();
            QImage image;
            if (reply->error() == QNetworkReply::NoError) {
                QImageReader reader(reply);
                reader.setAutoTransform(true);
                const QSize full = reader.size();
                // A 1000x500 picture at width 200 is decoded at 200x100. The floor of 1 keeps very
                // flat pictures from rounding to height 0. When the format can't tell its size
                // beforehand, the picture is decoded whole.
                if (width > 0 && full.isValid() && full.width() > 0)
                    reader.setScaledSize(QSize(
                        width, qMax(1, qRound(double(full.height()) * width / full.width()))));
                image = reader.read();
            }
            // Failures aren't cached, so a later request fetches again. The cache owns its copy
            // and may delete it at once when it exceeds the whole budget, which is why the widgets
            // below get the local image.
            if (!image.isNull()) {
                const int costKb = qMax<qsizetype>(1, image.sizeInBytes() / 1024);
                m_cache.insert(key, new QImage(image), static_cast<int>(costKb));
            }
            // Taken out before delivering: a slot on failed() may call setUrl() again, and it must
            // start a new fetch rather than join this finished list.
            const auto targets = m_waiting.take(key);
            for (const QPointer<NetworkImage>& t : targets) {
                if (t)
                    t->deliver(url, image);
            }
        });
    }

    void clear() { m_cache.clear(); }
    int fetches() const { return m_fetches; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    explicit ImageLoader(QObject* parent) : QObject(parent), m_network(this) {
        m_cache.setMaxCost(64 * 1024);  // kilobytes
    }

    QNetworkAccessManager m_network;
    QCache<QString, QImage> m_cache;
    QHash<QString, QList<QPointer<NetworkImage>>> m_waiting;
    int m_fetches = 0;
    int m_timeoutMs = kImageTimeoutMs;
};

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent) {
    setMinimumSize(24, 24);
}

void NetworkImage::setUrl(const QString& url) {
    // Setting the same address again does nothing, except after a failure, when it tries once
    // more.
    if (url == m_url && m_state != State::Failed)
        return;
    m_url = url;
    m_image = QImage();
    if (url.trimmed().isEmpty()) {
        m_state = State::Empty;
        update();
        return;
    }
    // Server data names the picture: only web addresses, never local files or resources.
    const QUrl parsed(url);
    if (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")) {
        m_state = State::Failed;
        update();
        Q_EMIT failed();
        return;
    }
    // Set before the request, since a cached picture is delivered during that call and its Ready
    // state must be the one that stays.
    m_state = State::Loading;
    update();
    ImageLoader::instance().request(this, url, m_decodeWidth);
}

void NetworkImage::deliver(const QString& url, const QImage& image) {
    if (url != m_url)
        return;  // the address changed while it loaded
    m_image = image;
    m_state = image.isNull() ? State::Failed : State::Ready;
    update();
    if (m_state == State::Ready) {
        Q_EMIT ready();
    } else {
        Q_EMIT failed();
    }
}

void NetworkImage::setRadius(int radius) {
    m_radius = radius;
    update();
}

void NetworkImage::clearCache() {
    ImageLoader::instance().clear();
}
int NetworkImage::fetchCount() {
    return ImageLoader::instance().fetches();
}
void NetworkImage::setTimeoutMs(int ms) {
    ImageLoader::instance().setTimeoutMs(ms);
}

void NetworkImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_state == State::Ready) {
        // Cover: fill the box, cropping the longer side.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                           scaled.width(), scaled.height());
        p.drawImage(target, m_image);
        return;
    }
    p.fillRect(rect(), kPlaceholderFill);
    const int side = qMin(width(), height()) / 2;
    if (side < 8)
        return;
    const QString name =
        m_state == State::Failed ? QStringLiteral("image-broken") : QStringLiteral("image");
    const QRect box((width() - side) / 2, (height() - side) / 2, side, side);
    icon(name, kDisabledIcon).paint(&p, box);
}

}  // namespace ui
