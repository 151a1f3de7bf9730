#pragma once
// A filing file the user chose, held to what it was when chosen: a regular file of a known size. Copies and
// decipherments read exactly that many bytes, so a device, a FIFO or a file still being written is refused
// instead of being followed; and a folder that refuses the copy is named, rather than blamed on the filing.
#include <QString>
#include <optional>

struct TChosenFile
{
    QString path;
    qint64 size = 0;
};

// The user's file as it is now, or nullopt: with the message "…不是一般檔案，無法審核！" for a folder, device,
// FIFO or socket, with an empty message when it is missing or cannot be opened. Never blocks.
std::optional<TChosenFile> TakeChosenFile(const QString& path, QString& message);

// Copies the chosen file to `target`, a new file; an empty text when done, else the message to show. Nothing
// is left at `target` after a failure.
QString CopyChosenFile(const TChosenFile& chosen, const QString& target);

QString NotRegularFileMessage(const QString& path);
QString FileChangedMessage(const QString& path, qint64 size);
// The scratch folder (or the folder of another working copy) cannot be written, and why.
QString FolderNotWritableMessage(const QString& folder, const QString& cause);
// The message for a failure to create or write `file`: names its folder and the cause found by a probe of
// the folder, else the system's error code.
QString WriteFailureMessage(const QString& file, int systemError);
