#include "main.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" void corvane_main(corvane::AppContext* context) {
    // Plain root view until the session and its screens exist.
    auto* root = new QWidget;
    root->setWindowTitle(QStringLiteral("Corvane"));
    auto* layout = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("Corvane"), root);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    context->setRootWidget(root);
}
