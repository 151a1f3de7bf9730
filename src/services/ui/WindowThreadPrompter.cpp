/*
 * Carries prompter calls from a worker thread to the thread that owns the context object, and runs
 * work on such a worker. Each forwarded call passes through OnWindowThread, which calls directly
 * on the owning thread and otherwise posts a closure and blocks until it has run. RunBesideWindows
 * ties this together: its event loop answers the posted calls while the worker runs, and errors
 * cross back as exception pointers.
 */
#include "WindowThreadPrompter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <memory>

bool TWindowThreadPrompter::onWindowThread() const { return QThread::currentThread() == m_context->thread(); }

void TWindowThreadPrompter::post(const std::function<void()>& call)
{
    // Blocking keeps the caller's stack alive, so closures may capture arguments by reference. On
    // the context's own thread this would deadlock, hence the onWindowThread test before it.
    QMetaObject::invokeMethod(m_context, call, Qt::BlockingQueuedConnection);
}

int TWindowThreadPrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    return OnWindowThread([&] { return m_inner.messageBox(text, caption, flags); });
}

std::optional<QString> TWindowThreadPrompter::askTaxRegistrationNumber()
{
    return OnWindowThread([&] { return m_inner.askTaxRegistrationNumber(); });
}

std::optional<QString> TWindowThreadPrompter::askPdfPassword()
{
    return OnWindowThread([&] { return m_inner.askPdfPassword(); });
}

QString TWindowThreadPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return OnWindowThread([&] { return m_inner.chooseOpenFile(caption, folder, filter); });
}

QString TWindowThreadPrompter::chooseSaveFile(const QString& caption, const QString& proposedPath,
                                              const QString& filter)
{
    return OnWindowThread([&] { return m_inner.chooseSaveFile(caption, proposedPath, filter); });
}

void TWindowThreadPrompter::showWait(const QString& text)
{
    OnWindowThread([&] { m_inner.showWait(text); });
}

void TWindowThreadPrompter::closeWait()
{
    OnWindowThread([&] { m_inner.closeWait(); });
}

void TWindowThreadPrompter::updateWait(const QString& text)
{
    OnWindowThread([&] { m_inner.updateWait(text); });
}

void TWindowThreadPrompter::setWaitCancellable(bool cancellable)
{
    OnWindowThread([&] { m_inner.setWaitCancellable(cancellable); });
}

bool TWindowThreadPrompter::waitCancelled()
{
    return OnWindowThread([&] { return m_inner.waitCancelled(); });
}

void TWindowThreadPrompter::processEvents()
{
    // From the worker this returns at once, without a hop.
    if (onWindowThread())
        m_inner.processEvents();
}

void TWindowThreadPrompter::showMessageBoard(const QString& text)
{
    OnWindowThread([&] { m_inner.showMessageBoard(text); });
}

void TWindowThreadPrompter::showErrorList(const ErrorListRequest& request)
{
    OnWindowThread([&] { m_inner.showErrorList(request); });
}

void RunBesideWindows(Prompter& prompter, const std::function<void()>& work)
{
    // A separate object lets the closing wait deliver the work's calls alone, through
    // sendPostedEvents(&context).
    QObject context; // the calls of the work are answered on this thread, in the loop below
    TWindowThreadPrompter hop(prompter, &context);
    PrompterScope scope(hop);
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception must not leave the thread's function, so it is kept for the caller.
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued, so a finish before exec() still ends the loop once it starts.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // The loop also ends when the program is told to quit; the work may still wait for an answer here.
    while (!thread->wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(&context);
    // Read only after wait() succeeded, so the worker no longer writes it.
    if (error)
        std::rethrow_exception(error);
}
