#include "TAXFunSys.h"

#include "AppError.h"
#include "Platform.h"
#include "Prompter.h"
#include "StartupSettings.h"
#include "VerifyLIB.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <new>

QString TrimChar(const QString& isText, QChar icChar, int iiTag)
{
    QString text = isText;
    if (iiTag == 1)
        text.remove(icChar);
    if (iiTag % 2 == 0) {
        qsizetype n = 0;
        while (n < text.size() && text.at(n) == icChar)
            ++n;
        text.remove(0, n);
    }
    if (iiTag % 3 == 0) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == icChar)
            --end;
        text.truncate(end);
    }
    return text;
}

QString ReplaceEach(const QString& text, const QStringList& patterns, const QStringList& replacements)
{
    QString result = text;
    for (qsizetype i = 0; i < patterns.size() && i < replacements.size(); ++i)
        if (!patterns.at(i).isEmpty())
            result.replace(patterns.at(i), replacements.at(i), Qt::CaseSensitive);
    return result;
}

QString PadText(const QString& isText, const QString& isStr, int iiLen, bool ibRL, bool ibCutOff)
{
    QString text = isText;
    if (!isStr.isEmpty())
        while (text.size() < iiLen)
            text = ibRL ? text + isStr : isStr + text;
    if (ibCutOff && text.size() > iiLen)
        text = ibRL ? text.left(iiLen) : text.right(iiLen);
    return text;
}

QString StringsToText(const QStringList* lines)
{
    if (!lines)
        return {};
    QString text;
    for (const QString& line : *lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString FormatRocDate(const QString& isROCDate, const QString& isDateFormat)
{
    bool ok = false;
    const qlonglong number = isROCDate.toLongLong(&ok);
    const bool negative = ok && number < 0;
    QString date = isROCDate;
    date.replace(u'-', u'0');
    const QString yearDigits = date.mid(0, 3);
    const QString monthDigits = date.mid(3, 2);
    const QString dayDigits = date.mid(5, 2);
    const auto plain = [](const QString& digits) { return QString::number(digits.toInt()); };
    const auto allZero = [](const QString& digits) { return digits.count(u'0') == digits.size(); };

    if (isDateFormat.isEmpty()) {
        QString result;
        if (!allZero(yearDigits))
            result += plain(yearDigits) + QStringLiteral("年");
        if (!allZero(monthDigits))
            result += monthDigits + QStringLiteral("月");
        if (!allZero(dayDigits))
            result += dayDigits + QStringLiteral("日");
        return result;
    }

    QString result = isDateFormat;
    const QString before = QStringLiteral("前");
    const QString roc = QStringLiteral("民國");
    if (!negative)
        result.remove(before);
    else if (!result.contains(before) && result.contains(roc))
        result.replace(roc, QStringLiteral("民國前"));

    const QString year = plain(yearDigits);
    if (result.contains(QStringLiteral("YYY")))
        result.replace(QStringLiteral("YYY"), PadLeftChar(year, 3, u'0'));
    else if (result.contains(QStringLiteral("YY")))
        result.replace(QStringLiteral("YY"), PadLeftChar(year, 2, u'0'));
    else if (result.contains(u'Y'))
        result.replace(u'Y', year);

    const QString month = plain(monthDigits);
    if (result.contains(QStringLiteral("MM")))
        result.replace(QStringLiteral("MM"), PadLeftChar(month, 2, u'0'));
    else if (result.contains(u'M'))
        result.replace(u'M', month);

    const QString day = plain(dayDigits);
    if (result.contains(QStringLiteral("DD")))
        result.replace(QStringLiteral("DD"), PadLeftChar(day, 2, u'0'));
    else if (result.contains(u'D'))
        result.replace(u'D', day);
    return result;
}

int DirWriteTest(const QString& isDir)
{
    if (!QFileInfo(isDir).isDir())
        return -4;
    const QString probe =
        IncludeBackslash(isDir) + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    bool fileMade = false;
    {
        QFile file(probe);
        if (file.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            fileMade = true;
            file.close();
            file.remove();
        }
    }
    if (!QDir().mkdir(probe) || !QDir().rmdir(probe))
        return -99;
    return fileMade ? 0 : -1;
}

namespace {
// The three numbers of a version text "major.minor build" or "x.y.z"; what is not a number counts as 0.
std::array<qlonglong, 3> versionNumbers(const QString& text)
{
    std::array<qlonglong, 3> numbers{0, 0, 0};
    QString unified = text;
    unified.replace(u' ', u'.');
    const QStringList parts = unified.split(u'.');
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[static_cast<size_t>(i)] = parts.at(i).toLongLong();
    return numbers;
}
} // namespace

int CompareVersion(const QString& a, const QString& b)
{
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    for (int level = 0; level < 3; ++level) {
        if (x[static_cast<size_t>(level)] > y[static_cast<size_t>(level)])
            return level + 1;
        if (x[static_cast<size_t>(level)] < y[static_cast<size_t>(level)])
            return -(level + 1);
    }
    return 0;
}

void MakeDir(const QString& isDir)
{
    if (QFileInfo(isDir).isDir())
        return;
    if (QDir().mkdir(isDir) || QDir().mkdir(isDir))
        return;
    MsgBoxById(QStringLiteral("TAXE0101"), {QDir::toNativeSeparators(isDir)}, MB::Ok | MB::IconError);
}

void ForceDirPath(const QString& isDirPath)
{
    for (qsizetype i = 0; i < isDirPath.size(); ++i) {
        const QChar c = isDirPath.at(i);
        if (c != u'/' && c != QDir::separator())
            continue;
        const QString prefix = isDirPath.left(i);
        // The file system root (an empty prefix) always exists.
        if (!prefix.isEmpty())
            MakeDir(prefix);
    }
    if (!EndsWithDelimiter(isDirPath))
        MakeDir(isDirPath);
}

void ClearFolderFiles(const QString& isDirPath, const QString& isFilter)
{
    const QString folder = IncludeBackslash(isDirPath);
    QDir dir(folder);
    // "*.*" means every entry, also names without a dot.
    const QString filter = isFilter == QStringLiteral("*.*") ? QStringLiteral("*") : isFilter;
    const QFileInfoList entries =
        dir.entryInfoList({filter}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() || !entry.isFile())
            continue;
        if (!QFile::remove(entry.absoluteFilePath()))
            MsgBoxById(
                QStringLiteral("TAXE0102"),
                {QDir::toNativeSeparators(folder) + QStringLiteral("\n\r") + entry.fileName() + QStringLiteral("\n\r")},
                MB::Ok | MB::IconError);
    }
    if (isFilter == QStringLiteral("*.*")) {
        QDir().rmdir(folder);
        if (QFileInfo(folder).exists()) {
            Platform::DebuggerOutput(QDir::toNativeSeparators(folder) + QStringLiteral("目錄刪除失敗！"));
            QDir().rmdir(folder);
        }
    }
}

QString RegReadString(RootKey, const QString& isRegPath, const QString& isRegName)
{
    Platform::RegCreateKey(isRegPath);
    return Platform::RegReadString(isRegPath, isRegName).value_or(QString());
}

bool RegReadBool(RootKey, const QString& isRegPath, const QString& isRegName)
{
    Platform::RegCreateKey(isRegPath);
    const auto value = Platform::RegReadInt(isRegPath, isRegName);
    if (!value)
        RaiseAppError(QStringLiteral("Invalid data type for '%1'").arg(isRegName));
    return *value != 0;
}

#ifndef Q_OS_WIN
namespace {
// "http://user:secret@host:port/" -> "host:port": credentials never leave this routine.
QString proxyFromEnvironment()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty())
            continue;
        const QUrl url = QUrl::fromUserInput(value);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        return url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
    }
    return {};
}
} // namespace
#endif

QString GetProxyServer(const QString& productKey)
{
    try {
        QString proxy = RegReadString(RootKey::CurrentUser, QStringLiteral("\\Software\\ZELMAR\\") + productKey,
                                      QStringLiteral("ProxyServer"));
        if (!proxy.isEmpty())
            return proxy;
#ifdef Q_OS_WIN
        const QString internet = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
        if (RegReadBool(RootKey::CurrentUser, internet, QStringLiteral("ProxyEnable")))
            proxy = RegReadString(RootKey::CurrentUser, internet, QStringLiteral("ProxyServer"));
        return proxy;
#else
        return proxyFromEnvironment();
#endif
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return {};
    }
}

int MsgBox(const QString& isMsgText, const QString& isMsgTitle, unsigned iiFlags)
{
    return CurrentPrompter().messageBox(isMsgText, isMsgTitle, iiFlags);
}

void RunProgram(const QString& program, const QString& parameters, int showCommand, bool wait)
{
    Q_UNUSED(showCommand);
    const QStringList arguments = QProcess::splitCommand(parameters);
    if (!wait) {
        Platform::StartProgram(program, arguments);
        return;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return;
    while (process.state() != QProcess::NotRunning) {
        CurrentPrompter().processEvents();
        process.waitForFinished(50);
    }
}

void WriteDebugLog(const QString& text, int level)
{
    Q_UNUSED(level);
    if (StartupSettings().DebugMode)
        Platform::DebuggerOutput(text);
}
