#pragma once
// Where the user left a resizable window: its size, position and maximised state, kept per window in the
// per-user settings, so that it opens there again (in this run and the next).
class QWidget;

namespace WindowPlacement {

// Puts the window where it was when last remembered, if that still lies on a screen. False when nothing
// usable is kept (the window is left as it is).
bool Restore(QWidget* window);
// Keeps the window's current placement, under its object name.
void Remember(const QWidget* window);

} // namespace WindowPlacement
