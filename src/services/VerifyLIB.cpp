/*
 * Gives the program its shared ground: message boxes, the folders derived from the executable's
 * place, line splitting, file and access tests, the action log, and text checks and formatters.
 * Folder functions build on one another from ProgramFolder upward, and the log and scratch
 * functions take their paths from them. Access tests return graded negative codes that the log
 * functions use to decide whether the program may go on. VerifyLibStartup belongs before other
 * logging and VerifyLibShutdown at the end; the state kept between calls lies outside, in the log
 * file, the registry and the startup settings.
 */
#include "VerifyLIB.h"

#include "AppError.h"
#include "Platform.h"
#include "Prompter.h"
#include "RunScratch.h"
#include "StartupSettings.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
const QString kUploadKey = QStringLiteral("Software\\Zelmar\\Zad");
const QString kUploadValue = QStringLiteral("VUploadPath");
const QString kActionLogName = QStringLiteral("ActionPV.Log");

// Trailing delimiters go first, so that a folder written with or without one has the same parent:
// "/a/b/" and "/a/b" both give "/a". A name without a delimiter gives an empty string. A cut at
// position 0 still keeps one character, so the parent of "/a" is "/" and not empty.
QString parentFolder(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && EndsWithDelimiter(p))
        p.chop(1);
    const qsizetype cut = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(QDir::separator()));
    return cut < 0 ? QString() : p.left(std::max<qsizetype>(cut, 1));
}

// Decodes UTF-8 strictly; nullopt when the bytes are not valid UTF-8. A leading byte order mark is dropped.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The name is the current time to the second, so two probes of one folder within the same second
// share it.
QString probeName(const QString& folderWithDelimiter)
{
    return folderWithDelimiter + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}
} // namespace

// Never returns: code after a call can rely on the condition that led to it being false.
void RaiseAppError(const QString& text) { throw EAppError(text); }

// Message boxes

void ShowInfoMsg(const QString& text)
{
    CurrentPrompter().messageBox(text, kInfoCaption, MB::Ok | MB::IconInformation);
}

void ShowErrorMsg(const QString& text) { CurrentPrompter().messageBox(text, kErrorCaption, MB::Ok | MB::IconError); }

// Any answer other than MR::Ok counts as a refusal.
bool AskOkCancel(const QString& text)
{
    return CurrentPrompter().messageBox(text, kInfoCaption, MB::OkCancel | MB::IconQuestion) == MR::Ok;
}

bool AskYesNo(const QString& text)
{
    return CurrentPrompter().messageBox(text, kInfoCaption, MB::YesNo | MB::IconQuestion) == MR::Yes;
}

void ShowExceptionBox(const QString& text)
{
    CurrentPrompter().messageBox(text, kApplicationTitle, MB::Ok | MB::IconError);
}

// Folder terms

QString ProgramFolder() { return IncludeBackslash(QFileInfo(Platform::ExecutablePath()).absolutePath()); }

// For a program at /a/b/bin/prog, ProgramFolder is "/a/b/bin/", this is "/a/b" and ProductRoot is
// "/a/". This is the one of the three without an ending delimiter, so callers pass it through
// IncludeBackslash before adding a name.
QString InstallationRoot() { return parentFolder(ProgramFolder()); }

QString ProductRoot() { return IncludeBackslash(parentFolder(InstallationRoot())); }

QString ScratchFolder() { return ProgramFolder() + QStringLiteral("Temp/"); }

QString WorkFolder() { return IncludeBackslash(InstallationRoot()) + QStringLiteral("Temp/"); }

// With neither setting filled, an installation at /a/b gives "/a/b/Temp/x01PDF/". The id and
// "PDF/" are joined without a delimiter, so each system id has a folder of its own under the work
// path.
QString PagePictureRoot()
{
    QString work = StartupSettings().WorkPath;
    if (work.isEmpty())
        work = WorkFolder();
    QString id = StartupSettings().SystemId;
    if (id.isEmpty())
        id = QStringLiteral("x01");
    return IncludeBackslash(work) + id + QStringLiteral("PDF/");
}

// The work path falls back as it does in PagePictureRoot, so the second and third sweeps look at
// the same work folder and a folder below it. A change to one fallback must be made to the other.
void SweepStaleScratch()
{
    QString work = StartupSettings().WorkPath;
    if (work.isEmpty())
        work = WorkFolder();
    RunScratch::SweepStale(ScratchFolder(), QStringLiteral("PIAX"));
    RunScratch::SweepStale(PagePictureRoot(), QStringLiteral("run"));
    RunScratch::SweepStale(work, QStringLiteral("run")); // a start's own scratch folder
}

QString ActionLogPath() { return IncludeBackslash(InstallationRoot()) + kActionLogName; }

// Empty lines inside the text are kept, but a line end at the very end opens no further line:
// "a\r\n\r\nb\n" gives "a", "" and "b". Empty text gives an empty list.
QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one line end: without skipping the LF, each such pair would add an empty line.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Cuts lines as SplitTextLines does, but writes them straight to out, and a last line without an
// end gets one too. Empty text adds nothing. The text must not be a view into out itself, since
// reserving or appending may move its buffer.
void AppendCrLfLines(QString& out, QStringView text)
{
    // Room for the text and a LF after every CR, so that a long list is not copied as it grows.
    out.reserve(out.size() + text.size() + text.count(u'\r') + 2);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        out += text.sliced(start, i - start);
        out += QLatin1String("\r\n");
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n) {
        out += text.sliced(start);
        out += QLatin1String("\r\n");
    }
}

// Files and folders

bool EndsWithDelimiter(const QString& path) { return path.endsWith(u'/') || path.endsWith(QDir::separator()); }

// An empty path stays empty: a delimiter added to it would turn "no folder" into the root.
QString IncludeBackslash(const QString& path)
{
    if (path.isEmpty() || EndsWithDelimiter(path))
        return path;
    return path + u'/';
}

// Works from the top down, because mkdir makes a single level: the call repeats itself for the
// parent until it meets one that exists. A path with no parent, or a root that is its own parent,
// ends the recursion.
void ForceDirs(const QString& path)
{
    if (path.isEmpty())
        return;
    QString dir = path;
    while (dir.size() > 1 && EndsWithDelimiter(dir))
        dir.chop(1);
    if (QFileInfo(dir).isDir())
        return;
    const QString parent = parentFolder(dir);
    if (!parent.isEmpty() && parent != dir && !QFileInfo(parent).exists())
        ForceDirs(parent);
    QDir().mkdir(dir); // errors are swallowed; callers test the folder when it matters
}

QString MakeTempFileName(const QString& prefix)
{
    // Made (with its missing parents) by the scratch entry, as a folder every user's runs share.
    return RunScratch::Create(ScratchFolder(), prefix, RunScratch::Kind::File);
}

void ReleaseTempFileName(const QString& name) { RunScratch::Remove(name); }

// Clears the attributes before removing, since a read-only file cannot be removed on Windows;
// DeleteIfExists leaves them alone. False means that there was no such file, that the name is a
// folder, or that removal failed.
bool DeleteFileForce(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return false;
    Platform::SetNormalAttributes(name);
    return QFile::remove(name);
}

bool DeleteIfExists(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return false;
    return QFile::remove(name);
}

void ClearReadOnly(const QString& name)
{
    if (QFileInfo(name).exists() && Platform::IsReadOnly(name))
        Platform::SetReadOnly(name, false);
}

// Cuts at the first dot, not the last: "a.b.txt" gives "a", and ".txt" gives an empty string.
QString FileNameStem(const QString& name)
{
    const QString fileName = QFileInfo(name).fileName();
    const qsizetype dot = fileName.indexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString GetWindowsTempDir() { return Platform::SystemTempDir().left(511); }

QString GetUploadPath()
{
    Platform::RegCreateKey(kUploadKey);
    QString path = Platform::RegReadString(kUploadKey, kUploadValue).value_or(QString());
    if (path.isEmpty()) {
        // Stored as the system writes paths (on Windows "C:\...\UpLoad\"); handed out in Qt's form below.
        Platform::RegWriteString(
            kUploadKey, kUploadValue,
            QDir::toNativeSeparators(IncludeBackslash(InstallationRoot()) + QStringLiteral("UpLoad/")));
        // Read back rather than reused, so that what follows works with what the store really
        // holds; if the write did not take, the path is still empty and the folder test below
        // raises the error.
        path = Platform::RegReadString(kUploadKey, kUploadValue).value_or(QString());
    }
    if (!QFileInfo(path).isDir()) {
        ForceDirs(path);
        // ForceDirs reports nothing, so a second look at the folder is the only way to learn that
        // it could not be made.
        if (!QFileInfo(path).isDir())
            RaiseAppError(QStringLiteral("無法產生目錄:%1").arg(QDir::toNativeSeparators(path)));
    }
    return IncludeBackslash(QDir::fromNativeSeparators(path));
}

bool HasUtf8Bom(const QString& name)
{
    QFile file;
    qint64 size = 0;
    if (Platform::OpenRegularFile(name, file, size) != Platform::TOpenResult::Opened)
        return false;
    // Without the mark at the start the answer is no, whatever the rest holds: only then is the whole file read.
    if (file.peek(3) != QByteArrayView("\xEF\xBB\xBF"))
        return false;
    // The peek did not move the read position, so these bytes still begin with the mark.
    const QByteArray bytes = file.readAll();
    if (!decodeUtf8(bytes))
        return false;
    return bytes.startsWith("\xEF\xBB\xBF");
}

int CutFileAfterKeyLine(const QString& name, const QString& key)
{
    // The text is read from a copy beside the file, with the last extension replaced: "x.1.txt"
    // gives "x.1.cpp".
    const QString copy = QFileInfo(name).path() + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral(".cpp");
    struct CopyGuard
    {
        QString path;
        // Runs on the error paths as well, where RaiseAppError leaves by exception. Declared
        // before the file opened on the copy, the guard is destroyed after it, when the copy is no
        // longer open.
        ~CopyGuard() { DeleteFileForce(path); }
    } guard{copy};

    // QFile::copy refuses to overwrite, so a copy left by an earlier run would make it fail.
    DeleteFileForce(copy);
    if (!QFile::copy(name, copy))
        RaiseAppError(QStringLiteral("無法複製檔案:%1").arg(QDir::toNativeSeparators(name)));
    QFile in(copy);
    if (!in.open(QIODevice::ReadOnly))
        RaiseAppError(QStringLiteral("無法讀取檔案:%1").arg(QDir::toNativeSeparators(copy)));
    const QString text = QString::fromUtf8(in.readAll());
    in.close();
    QStringList lines = SplitTextLines(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text);

    qsizetype matched = 0;
    QStringList output;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // Added before the key is compared, so the matching line is the last one kept.
        output.append(line);
        const qsizetype first = line.indexOf(u'|');
        if (first < 0)
            continue;
        const qsizetype second = line.indexOf(u'|', first + 1);
        // The field between the first and second "|", or up to the end of the line when there is
        // no second: "A|K|x" and "A|K" both give "K". The comparison is exact, with no trimming
        // and case respected.
        const QString field = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
        if (field == key) {
            matched = i;
            break;
        }
    }

    QByteArray bytes;
    for (const QString& line : output)
        bytes += line.toUtf8() + "\r\n";
    // Written over the file in place, so that it keeps its owner-only access.
    QSaveFile out(name);
    // The new content replaces the old only at commit, so a failed open or a short write leaves
    // the file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        RaiseAppError(QStringLiteral("無法寫入檔案:%1").arg(QDir::toNativeSeparators(name)));
    // Counts from the matching line to the end, that line included: with 10 lines and the key at
    // index 3, four lines are written and 7 is returned. Without a match the file keeps all its
    // lines and their full number is returned.
    return static_cast<int>(lines.size() - matched);
}

// Access tests

int FileAccessCode(const QString& name)
{
    // The tests run from the worst case to the mildest, and the first failure decides: -3 no such
    // file, -2 not readable, -1 not writable, 0 full access.
    if (!QFileInfo(name).isFile())
        return -3;
    {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return -2;
    }
    // The read-only attribute counts even where the file system would let this user write.
    if (Platform::IsReadOnly(name))
        return -1;
    // ReadWrite does not truncate, so the test leaves the content alone. Existence was tested
    // above because this mode would create a missing file.
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite))
        return -1;
    return 0;
}

int CheckFileAccess(const QString& label, const QString& name, bool silent)
{
    const int code = FileAccessCode(name);
    if (!silent && code != 0) {
        QString message;
        switch (code) {
        case -3:
            message = QStringLiteral(" 檔案不存在,本系統將中止!");
            break;
        case -2:
            message = QStringLiteral(" 檔案存取失敗,本系統將中止!");
            break;
        default:
            message = QStringLiteral(" 檔案唯讀,無完整存取權限,本系統將中止!");
            break;
        }
        ShowErrorMsg(label + message);
    }
    return code;
}

// Starts at -3 and adds 2 when a file can be made and 1 when a subfolder can: files only give -1,
// subfolders only -2, both 0. A missing folder gives -4.
int DirAccessCode(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return -4;
    const QString probe = probeName(IncludeBackslash(folder));
    int code = -3;
    {
        QFile file(probe);
        // NewOnly fails on a name already in use, so the probe never overwrites or removes a file
        // that was there before.
        if (file.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            code += 2;
            file.close();
            file.remove();
        }
    }
    // The folder takes the same name as the probe file, so it can be made only after that file is
    // removed.
    if (QDir().mkdir(probe)) {
        code += 1;
        QDir().rmdir(probe);
    }
    return code;
}

void ShowDirAccessMsg(const QString& folder, const QString& fileName, int code)
{
    QString reason;
    switch (code) {
    case -4:
        reason = QStringLiteral(" 資料夾不存在");
        break;
    case -3:
        reason = QStringLiteral(" 資料夾存取失敗");
        break;
    case -2:
        reason = QStringLiteral(" 資料夾以下僅可存取子資料夾");
        break;
    case -1:
        reason = QStringLiteral(" 資料夾內僅可以存取檔案,但無法存取子資料夾");
        break;
    default:
        break;
    }
    ShowErrorMsg(QDir::toNativeSeparators(folder) + reason + QStringLiteral("\r\n") + fileName +
                 QStringLiteral("存取失敗"));
}

// Action log

void WriteActionLog(const QString& text)
{
    QString clean = text;
    // Line breaks and other control characters become spaces, so that one call writes one line and
    // TrimActionLog counts entries correctly.
    for (QChar& c : clean)
        if (c.unicode() < 32)
            c = u' ';
    const QString logPath = ActionLogPath();
    if (QFileInfo(logPath).exists()) {
        if (CheckFileAccess(kActionLogName, logPath, true) != 0)
            Platform::TerminateProgram(1);
    } else {
        const QString root = IncludeBackslash(InstallationRoot());
        const int code = DirAccessCode(root);
        // -1 is enough here, since the log needs a file and no subfolder; anything lower means
        // that it could not be created.
        if (code < -1) {
            ShowDirAccessMsg(root, kActionLogName, code);
            Platform::TerminateProgram(1);
        }
    }
    // Characters code page 950 cannot hold are written as "?": logging never stops a command.
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd-hh:mm:ss ")) +
                         QFileInfo(Platform::ExecutablePath()).fileName() + u' ' + clean;
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(Platform::ToAnsi(line) + "\r\n");
}

void TrimActionLog()
{
    const QString logPath = ActionLogPath();
    if (!QFileInfo(logPath).exists())
        return;
    // Unlike WriteActionLog, this check is not silent: the user sees the reason before the program
    // ends.
    if (CheckFileAccess(kActionLogName, logPath, false) != 0)
        Platform::TerminateProgram(1);
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    // Split the code page 950 bytes directly: CR and LF never occur inside a double-byte character,
    // so the lines kept stay byte for byte as written.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(bytes.mid(start, i - start));
            if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.append(bytes.mid(start));
    if (lines.size() <= kActionLogMaxLines)
        return;
    // Keep the newest lines, so that new entries survive once the log is full.
    QByteArray kept;
    // With 12 lines and a limit of 10, the copy starts at index 2 and drops the two oldest.
    for (qsizetype i = lines.size() - kActionLogMaxLines; i < lines.size(); ++i)
        kept += lines.at(i) + "\r\n";
    QSaveFile out(logPath);
    // Without the commit the new content is discarded, so a failed write leaves the old log whole.
    if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size())
        out.commit();
}

void VerifyLibStartup()
{
    // Trimming comes first: it shows a message when the log cannot be used, where the write below
    // would end the program without one. The start entry is then added to the shortened log.
    TrimActionLog();
    WriteActionLog(QStringLiteral("系統啟動."));
    MutableStartupSettings().DataYear = QStringLiteral("114");
}

void VerifyLibShutdown() { WriteActionLog(QStringLiteral("系統結束.")); }

// Text tests

QString DelphiTrim(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool IsBlankText(const QString& text) { return DelphiTrim(text).isEmpty(); }

bool IsSpaceOnly(const QString& text)
{
    for (QChar c : text)
        if (c != u' ' && c != QChar(0x3000))
            return false;
    return true;
}

// ASCII digits only, unlike QChar::isDigit: CheckBan and ToFullWidthDigits subtract u'0' and need
// a result from 0 to 9.
bool IsDigitChar(QChar c) { return c >= u'0' && c <= u'9'; }

bool IsDigitsOrDots(const QString& text)
{
    for (QChar c : text)
        if (!IsDigitChar(c) && c != u'.')
            return false;
    return true;
}

// Empty text passes, as no character fails; IsBanShape rules it out by length.
bool IsAllDigits(const QString& text)
{
    for (QChar c : text)
        if (!IsDigitChar(c))
            return false;
    return true;
}

bool IsNumericText(const QString& text) { return IsAllDigits(DelphiTrim(text)); }

bool IsBanShape(const QString& text)
{
    const QString t = DelphiTrim(text);
    return t.size() == 8 && IsAllDigits(t);
}

bool HasNonAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 127)
            return true;
    return false;
}

bool HasMarkChar(const QString& text)
{
    for (QChar c : text)
        if (c == u'!' || (c >= u'J' && c <= u'R'))
            return true;
    return false;
}

// Empty text is not bad. A minus is accepted only in front: "-12.5" is fine and "12-5" is bad.
bool IsBadNumberText(const QString& text)
{
    const QString t = DelphiTrim(text);
    if (t.isEmpty())
        return false;
    const qsizetype minus = t.indexOf(u'-');
    if (minus == 0)
        return !IsDigitsOrDots(t.mid(1));
    if (minus > 0)
        return true;
    return !IsDigitsOrDots(t);
}

// Weighs the eight digits, adds up the digits of each product and wants a total divisible by 5.
// For 12345675 the parts are 1, 4, 3, 8, 5, 3, 10 and 5, in all 39, which fails at first; the rule
// for a seventh digit of 7 then decides.
bool CheckBan(const QString& text)
{
    const QString t = DelphiTrim(text);
    if (!IsBanShape(t))
        return false;
    static constexpr int weights[8] = {1, 2, 1, 2, 1, 2, 4, 1};
    int sums[8];
    int z = 0;
    for (int i = 0; i < 8; ++i) {
        const int product = (t.at(i).unicode() - u'0') * weights[i];
        // One pass only: 12 becomes 3, but 28 becomes 10 and keeps two digits, which the case
        // below depends on.
        sums[i] = product / 10 + product % 10;
        z += sums[i];
    }
    if (z % 5 == 0)
        return true;
    if (t.at(6) == u'7') {
        const int product7 = sums[6] / 10 + sums[6] % 10; // 28 -> 10 -> 1
        // The seventh part counts as 1 instead of 10: 39 - 10 + 1 = 30, so 12345675 passes.
        if ((z - sums[6] + product7) % 5 == 0)
            return true;
    }
    return false;
}

// Formatters

QString PadLeftWith(const QString& text, int width, const QString& pad)
{
    // An empty pad would never lengthen the text, and the loop below would not end.
    if (pad.isEmpty())
        return text;
    QString result = text;
    // Whole pads are added, so a longer one can overshoot: "1" to width 4 with "ab" gives "abab1".
    while (result.size() < width)
        result.prepend(pad);
    return result;
}

QString PadLeftChar(const QString& text, int width, QChar pad)
{
    if (width > text.size())
        return QString(width - text.size(), pad) + text;
    return text;
}

QString ToFullWidthDigits(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!IsDigitChar(c))
            RaiseAppError(QStringLiteral("'%1' is not a valid integer value").arg(c));
        // Full-width digits run in order from U+FF10, so "7" becomes U+FF17.
        result.append(QChar(0xFF10 + (c.unicode() - u'0')));
    }
    return result;
}

// Seven digits, with the year counted from 1911 and padded to three: 7 March 2025 gives "1140307",
// and a date in 2000 starts with "089". The fixed width makes stamps of these years sort by date
// as text.
QString RocStamp(const QDate& date)
{
    return QStringLiteral("%1%2%3")
        .arg(date.year() - 1911, 3, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString TodayRocStamp() { return RocStamp(QDate::currentDate()); }
