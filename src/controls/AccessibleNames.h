#pragma once
// Names for screen readers. The captions space their characters out for looks ("前  端  審  核 &Verify"),
// which a screen reader spells letter by letter; the accessible names carry the same words without the
// spacing and without the access-key marks ("前端審核 Verify").
#include <QString>

// The caption as words: "&" marks and "(&X)" access keys go, blanks (ideographic ones too) between Chinese
// characters and at the ends go, any other run of blanks becomes one space.
QString AccessibleCaption(const QString& caption);

// From now on, every window shown gives its buttons, labels, group boxes, menus and itself accessible names
// made from their captions (where none was set by hand), and menu items are named the same way.
void InstallAccessibleNames();
