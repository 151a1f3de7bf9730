#include "PIAWSWait.h"

#include "Prompter.h"
#include "VerifyLIB.h"

#include <chrono>
#include <future>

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

bool RunBesideWaitWindow(const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work)
{
    Prompter& prompter = CurrentPrompter();
    prompter.showWait(text);
    prompter.setWaitCancellable(true);
    std::atomic<bool> stop{false};
    std::future<void> done = std::async(std::launch::async, [&] { work(stop); });
    // Waiting on the work, not spinning: on one core the work gets the processor between two looks.
    try {
        do {
            prompter.processEvents();
            if (!stop && prompter.waitCancelled())
                stop = true;
        } while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready);
        prompter.processEvents();
    } catch (...) {
        stop = true;
        done.wait();
        prompter.setWaitCancellable(false);
        prompter.closeWait();
        throw;
    }
    const bool cancelled = stop || prompter.waitCancelled();
    prompter.setWaitCancellable(false);
    prompter.closeWait();
    if (cancelled) {
        try {
            done.get();
        } catch (...) {
            // Whatever the stopped work ran into, the user asked it to stop.
        }
        return false;
    }
    done.get(); // raises what the work raised
    return true;
}
