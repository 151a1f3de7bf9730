#pragma once
// Long work off the window thread: the work runs on a thread of its own while the window thread goes on
// painting and answering (the wait window's 取消 among others). Whatever the work shows or asks goes back
// to the window thread through a prompter that waits there for the answer.
#include "services/Prompter.h"

#include <QObject>
#include <exception>
#include <functional>
#include <type_traits>

// Passes every call to the prompter it wraps on the thread of `windowThread`, waiting for its answer;
// called on that thread, it calls straight through.
class TWindowThreadPrompter : public Prompter
{
public:
    TWindowThreadPrompter(Prompter& inner, QObject* windowThread) : m_inner(inner), m_context(windowThread) {}

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    std::optional<QString> askTaxRegistrationNumber() override;
    std::optional<QString> askPdfPassword() override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override;
    void showWait(const QString& text) override;
    void closeWait() override;
    void updateWait(const QString& text) override;
    void setWaitCancellable(bool cancellable) override;
    bool waitCancelled() override;
    // The window thread runs its own event loop meanwhile; the work has none to run.
    void processEvents() override;
    void showMessageBoard(const QString& text) override;
    void showErrorList(const ErrorListRequest& request) override;
    bool showsFindings() const override { return m_inner.showsFindings(); }

    // Runs `f` on the window thread and returns its result; an exception it raises is raised here.
    template <typename F> auto OnWindowThread(F f) -> decltype(f());

private:
    bool onWindowThread() const;
    void post(const std::function<void()>& call);

    Prompter& m_inner;
    QObject* m_context;
};

// Runs `work` on a thread of its own with `prompter` wrapped as above made the current prompter, and runs
// this thread's event loop until the work ends. An exception of `work` is raised again here.
void RunBesideWindows(Prompter& prompter, const std::function<void()>& work);

template <typename F> auto TWindowThreadPrompter::OnWindowThread(F f) -> decltype(f())
{
    using R = decltype(f());
    if (onWindowThread())
        return f();
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        post([&] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        post([&] {
            try {
                result.emplace(f());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
