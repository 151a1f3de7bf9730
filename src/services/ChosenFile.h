#pragma once
// A filing file the user chose, held to what it was when chosen: a regular file of a known size. Copies and
// decipherments read exactly that many bytes, so a device, a FIFO or a file still being written is refused
// instead of being followed; and a folder that refuses the copy is named, rather than blamed on the filing.
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>

struct TChosenFile
{
    QString path;
    qint64 size = 0;
};

// The user's file as it is now, or nullopt: with the message "…不是一般檔案，無法審核！" for a folder, device,
// FIFO or socket, UndecodableNameMessage for a missing file whose name holds U+FFFD, with an empty message when
// it is missing or cannot be opened otherwise. Never blocks.
std::optional<TChosenFile> TakeChosenFile(const QString& path, QString& message);

// Copies the chosen file to `target`, a new file; an empty text when done, else the message to show. Nothing
// is left at `target` after a failure.
QString CopyChosenFile(const TChosenFile& chosen, const QString& target);

// An empty regular file (not a link) at `target`: a scratch name the run made and holds for its copy.
bool MadeForRun(const QString& target);

// A copy of the chosen file written block by block while another reading reads it, its target opened as
// CopyChosenFile opens it. A copy not kept leaves the target as it found it (an empty file made for the run
// stays, emptied; a file it made is removed), so that CopyChosenFile can then make it and report what fails.
class TScratchWriter
{
public:
    explicit TScratchWriter(const QString& target);
    ~TScratchWriter();
    TScratchWriter(const TScratchWriter&) = delete;
    TScratchWriter& operator=(const TScratchWriter&) = delete;

    void Write(QByteArrayView block); // a failed write spoils the copy
    // True, and the copy is kept, when it holds exactly the chosen file's bytes and the file still has its size.
    bool Keep(const TChosenFile& chosen);

private:
    void Drop();

    QFile m_copy;
    bool m_madeForRun = false;
    bool m_opened = false;
    bool m_sound = false;
    bool m_kept = false;
    qint64 m_written = 0;
};

QString NotRegularFileMessage(const QString& path);
// A file named (or found) with a name whose bytes are not UTF-8 text: it cannot be opened by the name Qt gives it.
QString UndecodableNameMessage(const QString& path);
QString FileChangedMessage(const QString& path, qint64 size);
// The scratch folder (or the folder of another working copy) cannot be written, and why.
QString FolderNotWritableMessage(const QString& folder, const QString& cause);
// The message for a failure to create or write `file`: names its folder and the cause found by a probe of
// the folder, else the system's error code.
QString WriteFailureMessage(const QString& file, int systemError);
