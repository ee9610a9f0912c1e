/*
 * Builds the bootstrap reply for branch w1 and looks up widgets by object name, button text or
 * window. The finders return null, and the snack bar text is empty, when nothing matches, so a
 * test can poll them until a popup opens or closes.
 */
#pragma once
// What the tool tests share: a signed-in till with chosen features, and finders for the
// popups, their actions and the snack bar.

#include "support/sync_fixture.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"

#include <QPushButton>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace tooltest {

inline const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0));

inline Json bootWith(Json features, Json labels = nullptr, const char* country = "GH") {
    Json boot = support::bootstrapFor("w1");
    boot["company"]["country"] = country;
    boot["features"] = std::move(features);
    // Null labels keep whatever labels the base bootstrap has.
    if (!labels.is_null())
        boot["labels"] = std::move(labels);
    return boot;
}

inline QString snackText(QWidget* w) {
    ui::SnackBar* bar = ui::SnackBar::current(w->window());
    return bar ? bar->text() : QString();
}

template <typename T>
inline T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

inline ui::Popup* popup(QWidget* over, const char* name) {
    // A popup still listed but no longer open is skipped, so a null result also covers one that
    // has just been dismissed.
    for (ui::Popup* p : ui::Popup::openOn(over)) {
        if (p->objectName() == QLatin1String(name) && p->isOpen())
            return p;
    }
    return nullptr;
}

inline QPushButton* action(ui::Popup* sheet, const QString& text) {
    for (QPushButton* b : sheet->findChildren<QPushButton*>(QStringLiteral("action"))) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

inline QStringList actionTexts(ui::Popup* sheet) {
    QStringList texts;
    for (QPushButton* b : sheet->findChildren<QPushButton*>(QStringLiteral("action")))
        texts << b->text();
    return texts;
}

}  // namespace tooltest
