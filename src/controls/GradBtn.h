#pragma once
// The gradient push button: a face shaded from a begin to an end colour inside a frame drawn with a
// highlight and a shadow colour. Hot tracking swaps in the hover scheme while the mouse is over it.
#include <QColor>
#include <QPushButton>

// A colour value with blue in the high byte and red in the low byte (0x00BBGGRR).
QColor ColorFromBGR(quint32 value);

struct TGradColors
{
    QColor Highlight;
    QColor Shadow;
    QColor BeginColor;
    QColor EndColor;
    int FrameWidth = 1;
    bool operator==(const TGradColors&) const = default;
};

enum class TGradScheme {
    Close,        // green: highlight 0x80FF80, shadow 0x008000, 0x00C400 to 0xB3F9B0
    VersionCheck, // blue: highlight 0xFFFF00, shadow 0xA00000, 0xFF8000 to 0xFFFFCA
    Hover,        // orange to yellow: highlight 0x00FFFF, shadow 0x400080, frame 2, 0x4080FF to 0x80FFFF
};
TGradColors GradSchemeColors(TGradScheme scheme);
// A disabled button keeps its colours washed out toward white, with dark grey text, so that its caption stays
// readable on the whole gradient (the style's grey text is not on the blue scheme).
TGradColors DisabledGradColors(const TGradColors& colors);
inline const QColor kDisabledGradText{0x40, 0x40, 0x40};

class TGradBtn : public QPushButton
{
    Q_OBJECT
public:
    explicit TGradBtn(QWidget* parent = nullptr);
    TGradBtn(const QString& text, TGradScheme scheme, QWidget* parent = nullptr);

    // The button's own colours, shown whenever the mouse is not over a hot-tracking button.
    void setColors(const TGradColors& colors);
    const TGradColors& colors() const { return m_own; }
    void setScheme(TGradScheme scheme) { setColors(GradSchemeColors(scheme)); }
    // The colours painted right now (the washed-out ones while disabled).
    TGradColors shownColors() const;

    void setHotTrack(bool on);
    bool hotTrack() const { return m_hotTrack; }
    void setHoverColors(const TGradColors& colors);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TGradColors m_own;
    TGradColors m_hover;
    bool m_hotTrack = false;
    bool m_hot = false;
};
