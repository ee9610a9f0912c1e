#pragma once
// A labelled field for a number (a price, a quantity, a level): an optional prefix inside its
// left end (the currency symbol), and a red message under it when what was typed cannot be
// taken. It reads plain decimal numbers only (12, 12.5, .5, -3): a thousands separator, a
// decimal comma, an exponent or any other text does not read, and neither does an amount a
// sale could not hold (see isSaleAmount).

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace ui {

// The text, blanks around it ignored, read as a plain decimal number; nothing when it does
// not read. Finite always.
std::optional<double> readDecimal(const QString& text);

class NumberField : public QWidget {
    Q_OBJECT
public:
    enum class Reading {
        Empty,   // nothing but blanks
        Number,  // a plain decimal number within the amount limit
        Unreadable,
        TooLarge,  // a number at or beyond the amount limit
    };

    static constexpr const char* kUnreadable = "Enter a number, like 12 or 12.5.";
    static constexpr const char* kTooLarge = "That number is too large.";
    static constexpr const char* kNegative = "Enter 0 or more.";

    explicit NumberField(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    void setLabel(const QString& label);
    QString label() const;
    void setPrefix(const QString& prefix);
    // Whether whole numbers only are expected (the keyboard the field asks for).
    void setWholeNumbers(bool whole);
    // Whether check() refuses a number below 0 (prices, stock, levels).
    void setNoNegative(bool refuse) { m_noNegative = refuse; }

    Reading reading() const;
    // The number when reading() is Number.
    std::optional<double> value() const;

    // The message under the field; empty hides it. Typing clears it.
    void setError(const QString& message);
    QString error() const;
    // Sets the message that fits reading() (none for Empty and Number, unless a number below 0
    // is refused); answers whether the reading is Number or, with emptyAllowed, Empty.
    bool check(bool emptyAllowed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePrefix();

    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_prefix = nullptr;
    QLabel* m_error = nullptr;
    bool m_noNegative = false;
};

}  // namespace ui
