/*
 * Restricts what can be typed into a line edit and draws coloured caption cells. The edit owns a
 * validator that passes each character to CharClass::Admits, and it keeps the input method off
 * through the widget attribute, the query and the event handler together.
 */
#include "CDBCtrls.h"

#include <QInputMethodEvent>

// The range of the character picks the one class bit that decides: with Letters, 7 falls in the
// digit range and 0x3 & 0x4 gives false. Blanks, accented letters and Chinese text reach the last
// line and are refused even under All.
bool CharClass::Admits(unsigned classes, QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return classes & Upper;
    if (u >= u'a' && u <= u'z')
        return classes & Lower;
    if (u >= u'0' && u <= u'9')
        return classes & Digits;
    return (classes & Symbols) && kSymbols.contains(c);
}

TCharClassValidator::TCharClassValidator(unsigned classes, QObject* parent) : QValidator(parent), m_classes(classes) {}

// Never answers Intermediate, so an edit that brings in a refused character is rejected at once.
// Empty text is acceptable.
QValidator::State TCharClassValidator::validate(QString& input, int&) const
{
    for (const QChar c : std::as_const(input))
        if (!CharClass::Admits(m_classes, c))
            return Invalid;
    return Acceptable;
}

TCharClassEdit::TCharClassEdit(QWidget* parent) : TCharClassEdit(CharClass::All, 32767, parent) {}

// The validator is a child of the edit and is deleted with it; setValidator alone would not take
// ownership.
TCharClassEdit::TCharClassEdit(unsigned classes, int maxLength, QWidget* parent)
    : QLineEdit(parent), m_validator(new TCharClassValidator(classes, this))
{
    setValidator(m_validator);
    setMaxLength(maxLength);
    switchInputMethodOff();
}

// Text already in the field is not checked again by this call; the new classes count from the next
// validation.
void TCharClassEdit::setCharClasses(unsigned classes) { m_validator->setClasses(classes); }

unsigned TCharClassEdit::charClasses() const { return m_validator->classes(); }

void TCharClassEdit::setPasswordMode(bool on)
{
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    // QLineEdit turns the input method back on with every echo mode change.
    switchInputMethodOff();
}

void TCharClassEdit::switchInputMethodOff()
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(inputMethodHints() | Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
}

QVariant TCharClassEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void TCharClassEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // An input method that ignores the switch still cannot put composed text in.
    event->ignore();
}

// Switches off again before the base class handles the focus, in case the attribute was turned on
// meanwhile.
void TCharClassEdit::focusInEvent(QFocusEvent* event)
{
    switchInputMethodOff();
    QLineEdit::focusInEvent(event);
}

TCaptionCell::TCaptionCell(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Without this the label would not fill its background, and the colour from setCellColor would
    // not show.
    setAutoFillBackground(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCellColor(VclColor::Silver);
}

void TCaptionCell::setCellColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TCaptionCell::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}
