#pragma once
// System utility routines: text trimming and padding, the ROC date formatter, folder tests and creation,
// version comparison, registry reads with the proxy lookup, message-table boxes, program start, trace hook.
#include <QString>
#include <QStringList>

QString TrimChar(const QString& isText, QChar icChar, int iiTag);
QString ReplaceEach(const QString& text, const QStringList& patterns, const QStringList& replacements);
QString PadText(const QString& isText, const QString& isStr, int iiLen, bool ibRL, bool ibCutOff);
QString StringsToText(const QStringList* lines);
QString FormatRocDate(const QString& isROCDate, const QString& isDateFormat);
int DirWriteTest(const QString& isDir);
int CompareVersion(const QString& a, const QString& b);
void MakeDir(const QString& isDir);
void ForceDirPath(const QString& isDirPath);
void ClearFolderFiles(const QString& isDirPath, const QString& isFilter);

enum class RootKey { CurrentUser };
QString RegReadString(RootKey iciRootKey, const QString& isRegPath, const QString& isRegName);
bool RegReadBool(RootKey iciRootKey, const QString& isRegPath, const QString& isRegName);
QString GetProxyServer(const QString& productKey);

int MsgBox(const QString& isMsgText, const QString& isMsgTitle, unsigned iiFlags);
// Text and caption from the message table; the caption is the message of the first six characters of the id.
int MsgBoxById(const QString& id, const QStringList& args, unsigned flags);

void RunProgram(const QString& program, const QString& parameters, int showCommand, bool wait);
inline constexpr int kShowNormal = 1;

void WriteDebugLog(const QString& text, int level);
