#include "UserFile.h"

#include "Platform.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Writes reach the system in blocks of this size: qpdf hands over many small pieces.
constexpr qsizetype kBlock = 256 * 1024;
} // namespace

QString WriteFailureCause(const QString& file, int systemError)
{
    // Only a folder that is there is probed: the probe would make a missing one.
    const QString folder = QFileInfo(file).absolutePath();
    const std::optional<QString> probed =
        QFileInfo(folder).isDir() ? Platform::FolderWriteProblem(folder) : std::optional<QString>();
    return probed ? *probed : Platform::SystemErrorText(systemError);
}

QString FolderWriteFailure(const QString& file, const QString& cause)
{
    return QStringLiteral("資料夾 ") + QDir::toNativeSeparators(QFileInfo(file).absolutePath()) +
           QStringLiteral(" 無法寫入（") + cause + QStringLiteral("）");
}

TUserFileWriter::TUserFileWriter(const QString& target) : m_target(target), m_file(target) {}

TUserFileWriter::~TUserFileWriter()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void TUserFileWriter::fail(int systemError)
{
    if (!m_problem.isEmpty())
        return;
    // Qt tells a full disk apart even when the system's code is gone.
    QString cause = systemError == 0 && m_file.error() == QFileDevice::ResourceError
                        ? QStringLiteral("磁碟空間不足")
                        : WriteFailureCause(m_target, systemError);
    m_problem = FolderWriteFailure(m_target, cause);
    if (m_file.isOpen())
        m_file.cancelWriting();
}

bool TUserFileWriter::Open()
{
    // The new file replaces the old one by renaming, which would put a plain file in place of a device.
    const QFileInfo target(m_target);
    if (target.exists() && !target.isFile()) {
        m_problem = QDir::toNativeSeparators(m_target) + QStringLiteral(" 不是一般檔案 not a regular file");
        return false;
    }
    // Unbuffered: a short write (a full disk, a size limit) is seen here, never lost in the flush at commit, which
    // would put a cut file in place.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(Platform::LastSystemError());
        return false;
    }
    m_buffer.reserve(kBlock);
    return true;
}

bool TUserFileWriter::writeAll(const char* data, qint64 length)
{
    qint64 written = 0;
    while (written < length) {
        const qint64 n = m_file.write(data + written, length - written);
        if (n <= 0) {
            fail(Platform::LastSystemError());
            return false;
        }
        written += n;
    }
    return true;
}

bool TUserFileWriter::flushBuffer()
{
    const bool ok = writeAll(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0); // keeps its room
    return ok;
}

bool TUserFileWriter::Write(const char* data, qint64 length)
{
    if (Failed() || !m_file.isOpen())
        return false;
    if (m_buffer.size() + length > kBlock && !flushBuffer())
        return false;
    if (length >= kBlock)
        return writeAll(data, length);
    m_buffer.append(data, qsizetype(length));
    return true;
}

bool TUserFileWriter::Commit()
{
    if (Failed() || !m_file.isOpen() || !flushBuffer())
        return false;
    if (!m_file.commit()) {
        fail(Platform::LastSystemError());
        return false;
    }
    return true;
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString& problem)
{
    TUserFileWriter file(path);
    if (file.Open() && file.Write(bytes) && file.Commit())
        return true;
    problem = file.Problem();
    return false;
}
