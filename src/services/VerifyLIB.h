#pragma once
// The program's toolbox of free routines: message boxes, the action log, scratch names, file and folder
// tests, the upload folder, the text tests of the schedule rules, the business number check, formatters.
// Paths use Qt's "/" separator inside the program; a trailing separator is "/" (or "\" on Windows).
#include <QString>
#include <QStringList>

// Message boxes through the current prompter, with the fixed captions.
inline const QString kInfoCaption = QStringLiteral("系統提示訊息");
inline const QString kErrorCaption = QStringLiteral("系統異常例外");
void ShowInfoMsg(const QString& text);
void ShowErrorMsg(const QString& text);
bool AskOkCancel(const QString& text);
bool AskYesNo(const QString& text);
// The application title, also the caption of the box that shows an error leaving a command.
inline const QString kApplicationTitle = QStringLiteral("興建、營運及防治污染設備或技術適用投資抵減媒體申報審核系統");
void ShowExceptionBox(const QString& text);

// Folder terms, all derived from the executable's full path.
QString ProgramFolder();    // with trailing separator
QString InstallationRoot(); // without trailing separator
QString ProductRoot();      // with trailing separator
QString ScratchFolder();    // program folder + "Temp/"
QString WorkFolder();       // installation root + "/Temp/"
QString PagePictureRoot();  // work folder + system id + "PDF/": holds one picture folder per run
// Removes the scratch files, picture folders and start-up scratch folders of runs that are gone; what a live run
// holds stays.
void SweepStaleScratch();
QString ActionLogPath();

// Splits a text into lines the way a string list loads it: at CR, LF or a CR LF pair (counted once);
// no empty piece after a final line end.
QStringList SplitTextLines(const QString& text);
// Appends every line of `text` (as SplitTextLines cuts it) followed by CR LF, without a list of the lines.
void AppendCrLfLines(QString& out, QStringView text);

// Files and folders.
bool EndsWithDelimiter(const QString& path);
QString IncludeBackslash(const QString& path);
void ForceDirs(const QString& path);
// A new scratch file of this run: the scratch folder, the prefix and a number. It is created empty and readable by
// the owner only, and no other run can take the name while this run holds it (see RunScratch). Empty text when
// the scratch folder cannot hold it.
QString MakeTempFileName(const QString& prefix);
// Deletes a scratch file made by MakeTempFileName with its companions and gives the name up. A name this run did
// not make is left alone.
void ReleaseTempFileName(const QString& name);
bool DeleteFileForce(const QString& name);
bool DeleteIfExists(const QString& name);
void ClearReadOnly(const QString& name);
QString FileNameStem(const QString& name);
QString GetWindowsTempDir();
QString GetUploadPath();
bool HasUtf8Bom(const QString& name);
int CutFileAfterKeyLine(const QString& name, const QString& key);

// Access tests.
int FileAccessCode(const QString& name);
int CheckFileAccess(const QString& label, const QString& name, bool silent);
int DirAccessCode(const QString& folder);
void ShowDirAccessMsg(const QString& folder, const QString& fileName, int code);

// Action log "ActionPV.Log" in the installation root, code page 950.
void WriteActionLog(const QString& text);
void TrimActionLog();
inline constexpr int kActionLogMaxLines = 1000;

// Module start and end: trims the log, logs the start, sets the data year / logs the end.
void VerifyLibStartup();
void VerifyLibShutdown();

// Text tests. A digit is one of 0 to 9 only.
QString DelphiTrim(const QString& text); // strips blanks and control characters at both ends
bool IsBlankText(const QString& text);
bool IsSpaceOnly(const QString& text);
bool IsDigitChar(QChar c);
bool IsDigitsOrDots(const QString& text);
bool IsAllDigits(const QString& text);
bool IsNumericText(const QString& text);
bool IsBanShape(const QString& text);
bool HasNonAscii(const QString& text);
bool HasMarkChar(const QString& text);
bool IsBadNumberText(const QString& text);
bool CheckBan(const QString& text);

// Formatters.
QString PadLeftWith(const QString& text, int width, const QString& pad);
QString PadLeftChar(const QString& text, int width, QChar pad);
QString ToFullWidthDigits(const QString& text);
QString TodayRocStamp();
QString RocStamp(const class QDate& date);
