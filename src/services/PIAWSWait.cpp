#include "PIAWSWait.h"

#include "Prompter.h"
#include "VerifyLIB.h"

#include <QDeadlineTimer>
#include <QThread>
#include <exception>
#include <memory>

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
    // A QThread, not std::async: a winpthreads thread that used Qt's regular expressions crashes as it ends
    // (MinGW frees its thread_local storage before that storage's destructors run).
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work(stop);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->start();
    // Waiting on the work, not spinning: on one core the work gets the processor between two looks.
    try {
        do {
            prompter.processEvents();
            if (!stop && prompter.waitCancelled())
                stop = true;
        } while (!thread->wait(QDeadlineTimer(15)));
        prompter.processEvents();
    } catch (...) {
        stop = true;
        thread->wait();
        prompter.setWaitCancellable(false);
        prompter.closeWait();
        throw;
    }
    const bool cancelled = stop || prompter.waitCancelled();
    prompter.setWaitCancellable(false);
    prompter.closeWait();
    if (cancelled)
        return false; // whatever the stopped work ran into, the user asked it to stop
    if (failure)
        std::rethrow_exception(failure); // raises what the work raised
    return true;
}
