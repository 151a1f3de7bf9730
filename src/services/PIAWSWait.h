#pragma once
// The wait window's routines; the window itself belongs to the current prompter.
#include <QString>
#include <atomic>
#include <functional>

void ShowWaitMessage(const QString& text);
void CloseWaitMessage();
// The wait window's cancel button: asks, and on Yes closes the window and logs the interruption.
// Returns true when the user chose to interrupt.
bool WaitCancelPressed();

// Runs `work` on a thread of its own while this thread shows the wait window with `text` (with 取消) and keeps
// the windows painting and answering. `work` is handed a flag that is set once the user cancels; it should
// then stop soon. Returns false when the user cancelled; an exception of `work` is raised again here. `work`
// must not touch windows.
bool RunBesideWaitWindow(const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work);
