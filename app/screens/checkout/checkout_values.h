#pragma once
// What the checkout pages share to read the records and replies they show: members that may
// be missing, null or of another kind, and the text of a failure for the cashier.

#include "core/failures.h"
#include "core/json_members.h"
#include "core/net/api.h"

#include <QLabel>
#include <QString>

#include <corvane/json.h>

#include <exception>

namespace checkout {

using Json = nlohmann::ordered_json;

// The member, or nothing when it is missing or null.
using json_members::memberOf;

// A value's text: a text as it is, anything else as its JSON text; empty when missing.
inline QString textAt(const Json& map, const char* key) {
    const Json* v = memberOf(map, key);
    if (!v)
        return {};
    return v->is_string() ? QString::fromStdString(v->get<std::string>())
                          : QString::fromStdString(v->dump());
}

// The message of a failure: the server's or the exception's own text.
using ::failureText;

// A plain-text label that wraps, named for the tests.
inline QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

}  // namespace checkout
