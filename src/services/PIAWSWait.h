#pragma once
// The wait window's routines; the window itself belongs to the current prompter.
#include <QString>

void ShowWaitMessage(const QString& text);
void CloseWaitMessage();
// The wait window's cancel button: asks, and on Yes closes the window and logs the interruption.
// Returns true when the user chose to interrupt.
bool WaitCancelPressed();
