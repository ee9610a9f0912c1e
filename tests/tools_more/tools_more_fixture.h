#pragma once
// A signed-in till for the parcels, production and rent tests: the fake server, fake link
// launcher and share sheet channels that record what they were given, and a page pushed over
// a home page once its first load has ended.

#include "core/channels.h"
#include "core/clock.h"
#include "support/fake_channel.h"
#include "tools/tool_test_support.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace tooltest {

struct ToolsMoreFixture {
    std::unique_ptr<support::SyncFixture> fx;
    std::unique_ptr<ui::Navigator> nav;
    std::unique_ptr<support::FakeChannel> launcher;
    std::unique_ptr<support::FakeChannel> share;
    QStringList launched;
    QStringList shared;

    void start(const char* feature, const char* country = "GH") {
        Clock::setStartingAt(kNow);
        fx = std::make_unique<support::SyncFixture>();
        fx->load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}),
                 bootWith(Json::array({feature}), nullptr, country));
        launched.clear();
        shared.clear();
        launcher = std::make_unique<support::FakeChannel>(fx->messenger, channels::kUrlLauncher);
        launcher->on("launch", [this](const Json& args) {
            launched << QString::fromStdString(args["url"].get<std::string>());
            return Json(true);
        });
        share = std::make_unique<support::FakeChannel>(fx->messenger, channels::kShare);
        share->on("shareText", [this](const Json& args) {
            shared << QString::fromStdString(args["text"].get<std::string>());
            return Json();
        });
    }

    void stop() {
        nav.reset();
        QCoreApplication::processEvents();
        launcher.reset();
        share.reset();
        fx.reset();
        Clock::reset();
        QCoreApplication::processEvents();
    }

    // The page pushed over a home page, once it has loaded (nothing on a time-out).
    template <typename Page>
    Page* open() {
        nav = std::make_unique<ui::Navigator>();
        nav->resize(1000, 720);
        nav->setHome(new QWidget);
        nav->show();
        auto* page = new Page;
        QSignalSpy loaded(page, &Page::loaded);
        nav->push<bool>(page);
        return loaded.wait(5000) ? page : nullptr;
    }

    // The JSON text of the last request body sent to path.
    std::string lastBody(const std::string& path) const {
        const auto sent = fx->server.requests(apiPath(path));
        return sent.empty() ? std::string() : sent.back().body;
    }
    int count(const std::string& path) const { return fx->server.count(apiPath(path)); }
};

inline QString titleOf(ui::Popup* popup) {
    auto* title = popup->findChild<QLabel*>(QStringLiteral("ui-dialog-title"));
    return title ? title->text() : QString();
}

// The newest popup open over w (a question or a dialog without an object name of its own).
inline ui::Popup* newestPopup(QWidget* w) {
    const QList<ui::Popup*> open = ui::Popup::openOn(w);
    return open.isEmpty() ? nullptr : open.last();
}

inline QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

inline QStringList statValues(QWidget* page) {
    QStringList values;
    for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue")))
        values << l->text();
    return values;
}

inline QList<bool> statAlerts(QWidget* page) {
    QList<bool> alerts;
    for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue")))
        alerts << l->property("alert").toBool();
    return alerts;
}

inline QString cardSubtitle(QWidget* card) {
    return card->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text();
}

inline QString cardTitle(QWidget* card) {
    return card->findChild<QLabel*>(QStringLiteral("cardTitle"))->text();
}

}  // namespace tooltest
