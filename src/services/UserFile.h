#pragma once
// A file written for the user (a PDF, a saved list, a CSV): written beside its target under a temporary name and
// renamed over the target only once every byte is written, flushed and closed without error. An older file of the
// target name stays as it was until then; a failure leaves nothing of the new file. A failure is told with the
// folder and the cause ("磁碟空間不足", ...), never as a bare system text.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

class TUserFileWriter
{
public:
    explicit TUserFileWriter(const QString& target);
    ~TUserFileWriter(); // a file not committed is dropped
    TUserFileWriter(const TUserFileWriter&) = delete;
    TUserFileWriter& operator=(const TUserFileWriter&) = delete;

    // False with Problem() set when the temporary file cannot be made, or the target is no regular file.
    bool Open();
    // Collects the bytes and writes them in large blocks; false once a write failed (later writes are ignored).
    bool Write(const char* data, qint64 length);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Writes what is left, closes and renames over the target; false with Problem() set when anything failed.
    bool Commit();
    bool Failed() const { return !m_problem.isEmpty(); }
    // "資料夾 <folder> 無法寫入（<cause>）"
    const QString& Problem() const { return m_problem; }

private:
    bool writeAll(const char* data, qint64 length);
    bool flushBuffer();
    void fail(int systemError);

    QString m_target;
    QSaveFile m_file;
    QByteArray m_buffer;
    QString m_problem;
};

// Writes the bytes as the whole new content of `path` (see TUserFileWriter); false with the problem when it cannot.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString& problem);

// The cause of a failure to write `file`: what a probe of its folder finds, else the text of the system's error code.
QString WriteFailureCause(const QString& file, int systemError);
// "資料夾 <folder> 無法寫入（<cause>）", the folder being that of `file`.
QString FolderWriteFailure(const QString& file, const QString& cause);
