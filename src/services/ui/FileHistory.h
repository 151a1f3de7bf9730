#pragma once
// The folder the open dialogs start in and the recently verified files, kept in the per-user settings so that
// the next start, and a second program running beside this one, see the latest choice.
#include <QString>
#include <QStringList>

namespace FileHistory {

inline constexpr int kRecentCount = 8;

// The folder of the last chosen file while it exists; otherwise the installation root (trailing separator).
QString OpenDialogFolder();
// Keeps the folder of a chosen file for the next open dialog.
void RememberChosenFile(const QString& path);

// Where a save dialog starts for something made from a filing file: that file's folder while it exists;
// without one, the folder of the last chosen file (the open dialog's).
QString SaveDialogFolder(const QString& filingFile);

// The recently verified files, newest first, at most kRecentCount.
QStringList RecentFiles();
// Puts a file first in the recent list (and remembers its folder).
void AddRecentFile(const QString& path);

// Before a chosen save file is replaced: true when it does not exist or the user agrees (No is the default).
bool ConfirmOverwrite(const QString& path);

} // namespace FileHistory
