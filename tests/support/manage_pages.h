#pragma once
// The owner's manage pages under test: a session signed in to branch w1 against the fake server,
// fake channels on its messenger, and the navigator window that a test opens a page in. A test
// class takes it as a second base beside QObject and ends each test with finish().

#include "support/fake_channel.h"
#include "support/samples.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace support {

// The shop's boot data as the owner's pages see it: Kofi Stores in Ghana (dial 233), no branch
// chosen.
inline Json ownerBoot() {
    Json boot = bootstrapFor("w1");
    Json company = kofiStores();
    boot["company"] = Json::object(
        {{"name", company["name"]}, {"dial", "233"}, {"currency", company["currency"]}});
    boot.erase("warehouse");
    return boot;
}

class ManagePages {
protected:
    // Signs user in with boot, which the server also answers the next sync's bootstrap with;
    // the sync's other downloads are empty.
    void signIn(const Json& boot, Json user) {
        m_fx = std::make_unique<SyncFixture>();
        m_fx->scriptEmptySync();
        m_fx->server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(boot));
        m_fx->load("w1", std::nullopt, std::move(user), boot);
    }

    // A fake of the channel on the session's messenger, kept until finish().
    FakeChannel& channel(const QString& name) {
        m_channels.push_back(std::make_unique<FakeChannel>(m_fx->messenger, name));
        return *m_channels.back();
    }

    // A new window width by 700 with a Screen made of args on top.
    template <typename Screen, typename... Args>
    Screen* open(int width, Args... args) {
        showWindow(width);
        return push<Screen>(args...);
    }
    // The same, once the window is active (the test fails when it does not become so): for
    // pages whose fields take the keyboard.
    template <typename Screen, typename... Args>
    Screen* openActive(int width, Args... args) {
        showWindow(width);
        m_nav->activateWindow();
        if (!QTest::qWaitForWindowActive(m_nav.get()))
            QTest::qFail("the window is not active", __FILE__, __LINE__);
        return push<Screen>(args...);
    }

    // What the snack bar on the window says, or nothing.
    QString snackText() {
        ui::SnackBar* bar = ui::SnackBar::current(m_nav.get());
        return bar ? bar->text() : QString();
    }
    int requestsTo(const char* path) { return m_fx->server.count(apiPath(path)); }
    // Where the which-th request to path stands among all requests; -1 when there is none.
    int positionOf(const char* path, int which = 0) {
        const auto all = m_fx->server.requests();
        int seen = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].path == apiPath(path) && seen++ == which)
                return int(i);
        }
        return -1;
    }

    // Closes the window, lets the session's detached work end, and drops the channels and the
    // session.
    void finish() {
        m_nav.reset();
        QCoreApplication::processEvents();
        if (m_fx)
            m_fx->settle();
        m_channels.clear();
        m_fx.reset();
    }

    std::unique_ptr<SyncFixture> m_fx;
    std::unique_ptr<ui::Navigator> m_nav;

private:
    void showWindow(int width) {
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->setHome(new QWidget);
        m_nav->resize(width, 700);
        m_nav->show();
    }
    template <typename Screen, typename... Args>
    Screen* push(Args... args) {
        auto* screen = new Screen(args...);
        (void)m_nav->push<bool>(screen);
        return screen;
    }

    std::vector<std::unique_ptr<FakeChannel>> m_channels;
};

}  // namespace support
