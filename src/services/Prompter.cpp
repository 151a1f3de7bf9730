/*
 * Sends the program's messages and questions to the installed prompter, and implements two
 * prompters that need no window. A global pointer names the installed one; while it is null, a
 * console prompter kept in this file answers. Both implementations settle the answer first, then
 * store the interaction through record() and set the answer on the stored entry. The scripted one
 * takes its answers from queues, while the console one declines boxes and file choices and takes
 * its two secrets from presets or the terminal.
 */
#include "Prompter.h"

#include "Platform.h"

#include <QIODevice>
#include <QTextStream>
#include <cstdio>

namespace {
// Not owned: an installed prompter must stay alive until it is replaced, since CurrentPrompter()
// dereferences this pointer.
Prompter* g_current = nullptr;

ConsolePrompter& fallbackPrompter()
{
    static ConsolePrompter prompter;
    return prompter;
}

int firstButton(unsigned flags)
{
    // Only the low four bits count: YesNo with a question icon is 0x24, and 0x24 & 0xF = 0x4 gives
    // Yes. DefButton2 has no effect here.
    switch (flags & MB::ButtonMask) {
    case MB::OkCancel:
        return MR::Ok;
    case MB::AbortRetryIgnore:
        return MR::Abort;
    case MB::YesNoCancel:
    case MB::YesNo:
        return MR::Yes;
    case MB::RetryCancel:
        return MR::Retry;
    default:
        return MR::Ok;
    }
}

// The answer that changes nothing: No, Cancel or the only button.
int refusingButton(unsigned flags)
{
    switch (flags & MB::ButtonMask) {
    case MB::OkCancel:
    case MB::RetryCancel:
    case MB::YesNoCancel:
        return MR::Cancel;
    case MB::YesNo:
        return MR::No;
    case MB::AbortRetryIgnore:
        return MR::Abort;
    default:
        return MR::Ok;
    }
}

// Each queued answer serves once. The by-value fallback doubles as the result, so an empty queue
// returns it untouched.
template <typename T> T takeFront(std::deque<T>& queue, T fallback)
{
    if (!queue.empty()) {
        fallback = std::move(queue.front());
        queue.pop_front();
    }
    return fallback;
}
} // namespace

Prompter& CurrentPrompter() { return g_current ? *g_current : fallbackPrompter(); }

void SetCurrentPrompter(Prompter* prompter) { g_current = prompter; }

// Guards nest, and must end in reverse order of creation, because each restores the pointer it
// found. A SetCurrentPrompter() call made inside the scope is undone as well.
PrompterScope::PrompterScope(Prompter& prompter) : m_previous(g_current) { g_current = &prompter; }

PrompterScope::~PrompterScope() { g_current = m_previous; }

QList<PromptCall> RecordingPrompter::messageBoxes() const
{
    // Must list every text boxKind() can return; a kind missing here would be left out of the
    // result.
    static const QStringList boxKinds{QStringLiteral("info"), QStringLiteral("error"), QStringLiteral("question"),
                                      QStringLiteral("warning"), QStringLiteral("box")};
    QList<PromptCall> boxes;
    for (const PromptCall& call : m_calls)
        if (boxKinds.contains(call.kind))
            boxes.append(call);
    return boxes;
}

// The reference points into m_calls, so use it at once: a later append or clearCalls() can
// invalidate it. The answer starts at 0, which is no MR code, and stays so for calls that have
// nothing to answer.
PromptCall& RecordingPrompter::record(QString kind, QString caption, QString text, unsigned flags)
{
    m_calls.append(PromptCall{std::move(kind), std::move(caption), std::move(text), flags, 0});
    return m_calls.last();
}

QString RecordingPrompter::boxKind(unsigned flags)
{
    // Icons are values, not single bits: a warning is 0x30, which contains both 0x10 and 0x20, so
    // the masked value is compared whole.
    switch (flags & MB::IconMask) {
    case MB::IconError:
        return QStringLiteral("error");
    case MB::IconQuestion:
        return QStringLiteral("question");
    case MB::IconWarning:
        return QStringLiteral("warning");
    case MB::IconInformation:
        return QStringLiteral("info");
    default:
        return QStringLiteral("box");
    }
}

// ScriptedPrompter

int ScriptedPrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    const int answer = takeFront(buttons, firstButton(flags));
    record(boxKind(flags), caption, text, flags).answer = answer;
    return answer;
}

std::optional<QString> ScriptedPrompter::askTaxRegistrationNumber()
{
    auto answer = takeFront(vans, std::optional<QString>{});
    // A cancelled prompt and an empty number both record empty text; only the answer tells them
    // apart.
    record(QStringLiteral("van"), {}, answer.value_or(QString())).answer = answer ? MR::Ok : MR::Cancel;
    return answer;
}

std::optional<QString> ScriptedPrompter::askPdfPassword()
{
    // A queued empty password still counts as Ok; only nullopt means cancelled.
    auto answer = takeFront(passwords, std::optional<QString>{});
    // The password itself is not recorded.
    record(QStringLiteral("password"), {}, {}).answer = answer ? MR::Ok : MR::Cancel;
    return answer;
}

QString ScriptedPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString&)
{
    QString answer = takeFront(openFiles, QString());
    record(QStringLiteral("open"), caption, folder).answer = answer.isEmpty() ? MR::Cancel : MR::Ok;
    return answer;
}

QString ScriptedPrompter::chooseSaveFile(const QString& caption, const QString& proposedPath, const QString&)
{
    QString answer = takeFront(saveFiles, QString());
    record(QStringLiteral("save"), caption, proposedPath).answer = answer.isEmpty() ? MR::Cancel : MR::Ok;
    return answer;
}

void ScriptedPrompter::showWait(const QString& text) { record(QStringLiteral("wait"), {}, text); }

void ScriptedPrompter::closeWait() { record(QStringLiteral("closeWait"), {}, {}); }

void ScriptedPrompter::updateWait(const QString& text) { record(QStringLiteral("waitUpdate"), {}, text); }

// The first test is needed because calling an empty std::function throws.
bool ScriptedPrompter::waitCancelled() { return cancelWait && cancelWait(); }

void ScriptedPrompter::showMessageBoard(const QString& text) { record(QStringLiteral("board"), {}, text); }

void ScriptedPrompter::showErrorList(const ErrorListRequest& request)
{
    // Recorded before the callback runs, so whatever the callback triggers comes later in the
    // list.
    record(QStringLiteral("errorList"), request.kind, request.text);
    if (onErrorList)
        onErrorList(request);
}

// ConsolePrompter

void ConsolePrompter::print(const QString& line) const
{
    if (quiet)
        return;
    // The device writes the platform's line ends, so the text's own CR LF are made plain line feeds first.
    QTextStream err(Platform::StderrDevice());
    err << linePrefix << QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
}

int ConsolePrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    const int answer = refusingButton(flags);
    record(boxKind(flags), caption, text, flags).answer = answer;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the caption is not
    // replaced.
    print(QStringLiteral("[%1] %2").arg(caption, text));
    return answer;
}

std::optional<QString> ConsolePrompter::askTaxRegistrationNumber()
{
    // A preset wins over the terminal and is not used up, so repeated calls get the same number.
    std::optional<QString> answer = presetVan;
    if (!answer)
        answer = ReadSecretFromTerminal(QStringLiteral("請輸入本營利事業單位之稅籍編號（9 碼）: "));
    // The text is left empty, so the number itself is not kept, unlike in ScriptedPrompter.
    record(QStringLiteral("van"), {}, {}).answer = answer ? MR::Ok : MR::Cancel;
    return answer;
}

std::optional<QString> ConsolePrompter::askPdfPassword()
{
    // A preset that holds an empty password is still a preset, and the terminal is not asked.
    std::optional<QString> answer = presetPdfPassword;
    if (!answer)
        answer = ReadSecretFromTerminal(QStringLiteral("PDF 密碼: "));
    record(QStringLiteral("password"), {}, {}).answer = answer ? MR::Ok : MR::Cancel;
    return answer;
}

QString ConsolePrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString&)
{
    record(QStringLiteral("open"), caption, folder).answer = MR::Cancel;
    return {};
}

QString ConsolePrompter::chooseSaveFile(const QString& caption, const QString& proposedPath, const QString&)
{
    record(QStringLiteral("save"), caption, proposedPath).answer = MR::Cancel;
    return {};
}

// Recorded without printing. updateWait() is not overridden here, so the base class forwards each
// progress text to this method and it is recorded as another "wait".
void ConsolePrompter::showWait(const QString& text) { record(QStringLiteral("wait"), {}, text); }

void ConsolePrompter::closeWait() { record(QStringLiteral("closeWait"), {}, {}); }

void ConsolePrompter::showMessageBoard(const QString& text) { record(QStringLiteral("board"), {}, text); }

void ConsolePrompter::showErrorList(const ErrorListRequest& request)
{
    record(QStringLiteral("errorList"), request.kind, request.text);
}

std::optional<QString> ReadSecretFromTerminal(const QString& prompt)
{
    return Platform::ReadSecretFromTerminal(prompt);
}
