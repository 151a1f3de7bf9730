#pragma once
// Input and caption controls: the character-class edit (admits only chosen classes of characters, with
// the input method switched off so that no composed Chinese text gets in) and the framed caption cell.
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace CharClass {
enum : unsigned {
    Upper = 0x1,   // A-Z
    Lower = 0x2,   // a-z
    Digits = 0x4,  // 0-9
    Symbols = 0x8, // the printable ASCII punctuation, blank excluded
    Letters = Upper | Lower,
    LettersDigits = Upper | Lower | Digits,
    All = Upper | Lower | Digits | Symbols,
};
// The punctuation of the Symbols class.
inline const QString kSymbols = QStringLiteral("!@#$%^&*()_+~{}:\"|<>?-=`[];'\\,./");
bool Admits(unsigned classes, QChar c);
} // namespace CharClass

// Refuses any text holding a character outside the classes.
class TCharClassValidator : public QValidator
{
    Q_OBJECT
public:
    explicit TCharClassValidator(unsigned classes, QObject* parent = nullptr);
    void setClasses(unsigned classes) { m_classes = classes; }
    unsigned classes() const { return m_classes; }
    State validate(QString& input, int& pos) const override;

private:
    unsigned m_classes;
};

class TCharClassEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCharClassEdit(QWidget* parent = nullptr);
    TCharClassEdit(unsigned classes, int maxLength, QWidget* parent = nullptr);

    void setCharClasses(unsigned classes);
    unsigned charClasses() const;
    // Shows "*" for every character while on.
    void setPasswordMode(bool on);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void switchInputMethodOff();
    TCharClassValidator* m_validator;
};

// A framed cell of caption text on a coloured ground.
class TCaptionCell : public QLabel
{
    Q_OBJECT
public:
    explicit TCaptionCell(const QString& text = {}, QWidget* parent = nullptr);
    void setCellColor(const QColor& color);
    void setTextColor(const QColor& color);
};

// The named colours the windows use.
namespace VclColor {
inline const QColor Silver{0xC0, 0xC0, 0xC0};
inline const QColor Navy{0x00, 0x00, 0x80};
inline const QColor Red{0xFF, 0x00, 0x00};
inline const QColor Blue{0x00, 0x00, 0xFF};
inline const QColor Olive{0x80, 0x80, 0x00};
inline const QColor Green{0x00, 0x80, 0x00};
inline const QColor Black{0x00, 0x00, 0x00};
inline const QColor White{0xFF, 0xFF, 0xFF};
} // namespace VclColor
