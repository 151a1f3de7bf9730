#pragma once
// The installation check: the library files beside the program must be the ones the installation put
// there. "Dlist.dat" in the program folder lists them, one a line: the file name, a tab, and the SHA-256
// of its content in hexadecimal ("#" starts a comment line). The staging step writes it.
#include <QHash>
#include <QString>
#include <QStringList>

inline const QString kLibraryListName = QStringLiteral("Dlist.dat");

// The platform's library files in a folder: *.dll on Windows, *.so* elsewhere (names only, sorted).
QStringList LibraryFileNames(const QString& folder);

// The list file read into name -> lower-case hash. False when it cannot be read.
bool ReadLibraryList(const QString& listPath, QHash<QString, QString>& entries);
// The list file's text for the library files of a folder (what the staging step writes).
QString ComposeLibraryList(const QString& folder);

// Checks the library files of the program folder against its list. A file the list does not name is
// deleted; one whose content differs, or that cannot be deleted, is reported (its full path). Without a
// readable list nothing can be told apart, so nothing is deleted and the list itself is reported.
QStringList CheckInstalledLibraries(const QString& programFolder);

// "發生錯誤，檔案來源有問題:" followed by the reported paths and the request to install again.
QString InstallationCheckMessage(const QStringList& reported);
