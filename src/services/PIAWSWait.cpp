/*
 * Passes the wait window's opening, closing and cancel question on to the current prompter and
 * lets it process events afterwards, so the display follows before the caller's work goes on.
 */
#include "PIAWSWait.h"

#include "Prompter.h"
#include "VerifyLIB.h"

void ShowWaitMessage(const QString& text)
{
    CurrentPrompter().showWait(text);
    CurrentPrompter().processEvents();
}

void CloseWaitMessage()
{
    CurrentPrompter().closeWait();
    CurrentPrompter().processEvents();
}

bool WaitCancelPressed()
{
    const bool interrupt = AskYesNo(QStringLiteral("是否中斷目前作業？"));
    if (interrupt) {
        CurrentPrompter().closeWait();
        WriteActionLog(QStringLiteral("使用者中斷作業"));
    }
    CurrentPrompter().processEvents();
    return interrupt;
}
