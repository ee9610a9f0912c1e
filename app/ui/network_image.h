#pragma once
// An image loaded from an address, painted to fill its box with rounded corners; a grey box
// with a picture icon while it loads and a broken-picture icon when it cannot be loaded.
// Images are kept in one cache for the run, and one address is fetched once however many
// widgets show it at the same time.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

inline constexpr int kImageTimeoutMs = 30000;

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Failed };

    explicit NetworkImage(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QString url() const { return m_url; }
    State state() const { return m_state; }
    QImage image() const { return m_image; }
    void setRadius(int radius);
    // Decodes the picture at this width in device pixels (its height follows the aspect);
    // 0 decodes it at its full size. Set before setUrl.
    void setDecodeWidth(int width) { m_decodeWidth = width; }
    int decodeWidth() const { return m_decodeWidth; }

    // The cache shared by every network image (for tests and for memory pressure).
    static void clearCache();
    static int fetchCount();
    static void setTimeoutMs(int ms);

Q_SIGNALS:
    void ready();
    void failed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ImageLoader;
    void deliver(const QString& url, const QImage& image);

    QString m_url;
    QImage m_image;
    State m_state = State::Empty;
    int m_radius = 8;
    int m_decodeWidth = 0;
};

}  // namespace ui
