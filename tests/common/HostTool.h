#pragma once
// Runs one of the host's command-line tools (poppler's pdfinfo, pdftoppm, pdfimages; qpdf; ImageMagick) for a
// test and returns its exit code and its output (standard output and error together).
// Under Wine the tests are Windows programs, but these tools are the Linux ones: Wine starts them through its
// own Unix spawn call, with every Windows path among the arguments turned into the Unix path.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef RegCreateKey
#endif

namespace HostTool {

struct Result
{
    int exitCode = -1;
    QString output;
};

#ifdef Q_OS_WIN
inline bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// "C:/x/y" -> "/home/.../drive_c/x/y" (also after a format prefix such as ImageMagick's "PNG24:"); anything
// that is not an absolute Windows path stays as it is.
inline QString UnixPath(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 2 && text.size() > colon + 3 && text.at(colon + 2) == u':') {
        bool word = true;
        for (qsizetype i = 0; i < colon; ++i)
            word = word && text.at(i).isLetterOrNumber();
        if (word)
            return text.left(colon + 1) + UnixPath(text.mid(colon + 1));
    }
    const bool drive =
        text.size() >= 3 && text.at(0).isLetter() && text.at(1) == u':' && (text.at(2) == u'/' || text.at(2) == u'\\');
    if (!drive)
        return text;
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return text;
    const QString native = QDir::toNativeSeparators(text);
    char* unix = toUnix(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (!unix)
        return text;
    const QString out = QString::fromUtf8(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

inline QByteArray ShellQuote(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

inline Result RunUnderWine(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    using Spawn = LONG(CDECL*)(char* const argv[], int wait);
    const auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    QTemporaryDir dir;
    if (!spawn || !dir.isValid())
        return {};
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString rc = dir.filePath(QStringLiteral("rc"));
    // The tool sees the variables the test set for it (Wine passes its own environment to Unix programs).
    QByteArray script;
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys())
        if (key.startsWith(QStringLiteral("X01_")) || key == QStringLiteral("CUPS_SERVER") ||
            base.value(key) != environment.value(key))
            script += "export " + key.toUtf8() + '=' + ShellQuote(UnixPath(environment.value(key))) + "; ";
    script += ShellQuote(program);
    for (const QString& argument : arguments)
        script += ' ' + ShellQuote(UnixPath(argument));
    script += " >" + ShellQuote(UnixPath(out)) + " 2>&1 </dev/null; echo $? >" + ShellQuote(UnixPath(rc));
    QByteArray shell("/bin/sh"), dashC("-c");
    char* argv[] = {shell.data(), dashC.data(), script.data(), nullptr};
    if (spawn(argv, 1) != 0)
        return {};
    QFile rcFile(rc);
    QFile outFile(out);
    if (!rcFile.open(QIODevice::ReadOnly) || !outFile.open(QIODevice::ReadOnly))
        return {};
    bool ok = false;
    const int code = rcFile.readAll().trimmed().toInt(&ok);
    // 127: the shell found no such tool, as QProcess reports a program that cannot start.
    return {ok && code != 127 ? code : -1, QString::fromUtf8(outFile.readAll())};
}
#endif

// A bare tool name ("pdfinfo") is a host tool; a path is a program of the build (run as it is).
inline Result Run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  int timeoutMs = 120000)
{
#ifdef Q_OS_WIN
    if (UnderWine() && !program.contains(u'/') && !program.contains(u'\\'))
        return RunUnderWine(program, arguments, environment);
#endif
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

} // namespace HostTool
