#pragma once
// A labelled text field: a label over a white outlined input, an optional leading icon, an
// optional widget inside its right end (a "Show" eye, a "Use email" switch) and a helper
// line under it.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace ui {

class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;

    void setLabel(const QString& label);
    QString label() const;
    void setHint(const QString& hint);
    void setHelperText(const QString& text);
    // Letters typed show in capitals where they go (a code, a serial), the cursor kept.
    void setTypedInCapitals();
    // An icon name of ui::icon, or empty for none.
    void setLeadingIcon(const QString& name);
    // Placed inside the field's right end; the field keeps its text clear of it. Setting the
    // same widget again fits it anew (after its text changed).
    void setTrailingWidget(QWidget* widget);
    QWidget* trailingWidget() const { return m_trailing; }
    // A fixed text inside the field's left end, before what is typed (a currency symbol).
    void setPrefix(const QString& text);
    QString prefix() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeTrailing();
    void nameForReaders();

    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_helper = nullptr;
    QWidget* m_trailing = nullptr;
    QLabel* m_prefix = nullptr;
    QAction* m_leading = nullptr;
};

}  // namespace ui
