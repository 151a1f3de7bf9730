/*
 * Draws a push button with a vertical gradient, a raised or sunken frame, its caption and a focus
 * ring. Setters and mouse events only change the stored colours or the hot flag and ask for a
 * repaint; paintEvent then takes the colour set that shownColors picks for the current state.
 */
#include "GradBtn.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

// Red sits in the lowest byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF. The top byte is
// ignored.
QColor ColorFromBGR(quint32 value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

TGradColors GradSchemeColors(TGradScheme scheme)
{
    switch (scheme) {
    case TGradScheme::Close:
        return {ColorFromBGR(0x80FF80), ColorFromBGR(0x008000), ColorFromBGR(0x00C400), ColorFromBGR(0xB3F9B0), 1};
    case TGradScheme::VersionCheck:
        return {ColorFromBGR(0xFFFF00), ColorFromBGR(0xA00000), ColorFromBGR(0xFF8000), ColorFromBGR(0xFFFFCA), 1};
    case TGradScheme::Hover:
        // Leaves the switch for the return below, which also serves any value outside the
        // enumeration.
        break;
    }
    return {ColorFromBGR(0x00FFFF), ColorFromBGR(0x400080), ColorFromBGR(0x4080FF), ColorFromBGR(0x80FFFF), 2};
}

TGradColors DisabledGradColors(const TGradColors& colors)
{
    // Mixes each channel with white and rounds: with keep 0.4, 0 becomes 153, 196 becomes 231 and
    // 255 stays 255.
    const auto wash = [](const QColor& c, double keep) {
        const auto mix = [keep](int v) { return static_cast<int>(v * keep + 255 * (1 - keep) + 0.5); };
        return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
    };
    const auto grey = [](const QColor& c) {
        const int v = qGray(c.rgb());
        return QColor(v, v, v);
    };
    return {grey(colors.Highlight), grey(colors.Shadow), wash(colors.BeginColor, 0.4), wash(colors.EndColor, 0.4),
            colors.FrameWidth};
}

TGradBtn::TGradBtn(QWidget* parent)
    : QPushButton(parent), m_own(GradSchemeColors(TGradScheme::Close)), m_hover(GradSchemeColors(TGradScheme::Hover))
{
    setAttribute(Qt::WA_Hover);
}

TGradBtn::TGradBtn(const QString& text, TGradScheme scheme, QWidget* parent) : TGradBtn(parent)
{
    setText(text);
    setScheme(scheme);
}

void TGradBtn::setColors(const TGradColors& colors)
{
    m_own = colors;
    update();
}

TGradColors TGradBtn::shownColors() const
{
    // Disabled comes before hot, so a button disabled under the pointer shows its own colours
    // washed out, not the hover ones.
    if (!isEnabled())
        return DisabledGradColors(m_own);
    return m_hot ? m_hover : m_own;
}

void TGradBtn::setHotTrack(bool on)
{
    m_hotTrack = on;
    // Cleared at once, or the button would keep the hover colours until the pointer left it.
    if (!on)
        m_hot = false;
    update();
}

void TGradBtn::setHoverColors(const TGradColors& colors)
{
    m_hover = colors;
    update();
}

// With a frame of 1 the border takes 2 * (1 + 3) = 8 each way, so a text of 60 by 16 asks for 76
// by 24. The access-key mark is not measured as a character.
QSize TGradBtn::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    const int frame = 2 * (shownColors().FrameWidth + 3);
    return {text.width() + frame + 8, text.height() + frame};
}

void TGradBtn::enterEvent(QEnterEvent* event)
{
    if (m_hotTrack) {
        m_hot = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void TGradBtn::leaveEvent(QEvent* event)
{
    // Tests the hot flag, so a repaint is asked for only if the hover colours were on.
    if (m_hot) {
        m_hot = false;
        update();
    }
    QPushButton::leaveEvent(event);
}

// The base class paints nothing here, so everything visible is drawn below, each layer over the
// one before: face, frame, caption, focus ring.
void TGradBtn::paintEvent(QPaintEvent*)
{
    const TGradColors c = shownColors();
    QPainter p(this);
    const QRect all = rect();

    QLinearGradient face(all.topLeft(), all.bottomLeft());
    face.setColorAt(0, c.BeginColor);
    face.setColorAt(1, c.EndColor);
    p.fillRect(all, face);

    // A pressed button looks sunken: the frame colours change places.
    const bool down = isDown() || isChecked();
    const QColor topLeft = down ? c.Shadow : c.Highlight;
    const QColor bottomRight = down ? c.Highlight : c.Shadow;
    // Each round draws one ring a pixel further in. The bottom and right lines come last and so
    // own the corners they share with the others.
    for (int i = 0; i < c.FrameWidth; ++i) {
        const QRect r = all.adjusted(i, i, -i, -i);
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

    QRect textRect = all.adjusted(c.FrameWidth + 2, c.FrameWidth + 1, -c.FrameWidth - 2, -c.FrameWidth - 1);
    if (down)
        textRect.translate(1, 1);
    // A copy is changed, so the widget's own palette keeps its disabled text colour.
    QPalette colours = palette();
    if (!isEnabled())
        colours.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledGradText);
    style()->drawItemText(&p, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, colours, isEnabled(), text(),
                          QPalette::ButtonText);

    if (hasFocus()) {
        // The style's dotted frame is lost on the gradient: a black line with a white one inside it shows on
        // any of the colour schemes.
        const QRect outer = all.adjusted(c.FrameWidth + 1, c.FrameWidth + 1, -c.FrameWidth - 2, -c.FrameWidth - 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1));
        // drawRect with a one-pixel pen reaches one pixel past the rectangle's right and bottom,
        // hence the larger inset there. For width 100 and frame 1 the lines fall at x = 2 and x =
        // 97, two pixels from either edge.
        p.drawRect(outer);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(outer.adjusted(1, 1, -1, -1));
    }
}
