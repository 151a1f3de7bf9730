/*
 * Notes a chosen file's size and makes scratch copies that hold exactly that many bytes, with the
 * user messages for what can go wrong. TakeChosenFile yields path and size; CopyChosenFile then
 * copies in one go, while TScratchWriter takes blocks from a reader and must end with Keep, or the
 * copy is dropped. The file is not held open between these steps, so each copy opens it anew and
 * compares its size with the noted one.
 */
#include "ChosenFile.h"

#include "services/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kReadFailed = QStringLiteral("X01檔讀檔失敗！");
} // namespace

QString NotRegularFileMessage(const QString& path)
{
    return QStringLiteral("媒申檔案：") + QDir::toNativeSeparators(path) + QStringLiteral("  不是一般檔案，無法審核！");
}

QString UndecodableNameMessage(const QString& path)
{
    return QStringLiteral("媒申檔案：") + QDir::toNativeSeparators(path) +
           QStringLiteral("  的名稱（或所在資料夾的名稱）含有不是 UTF-8 文字的位元組（以 \uFFFD 顯示），無法開啟，"
                          "請改名後再審核！");
}

QString FileChangedMessage(const QString& path, qint64 size)
{
    return QStringLiteral("媒申檔案：") + QDir::toNativeSeparators(path) +
           QStringLiteral("  在讀取時大小改變（選取時 ") + QString::number(size) +
           QStringLiteral(" 位元組），可能仍在寫入中，無法審核！請等檔案寫完後再重新選取。");
}

QString FolderNotWritableMessage(const QString& folder, const QString& cause)
{
    return QStringLiteral("暫存資料夾 ") + QDir::toNativeSeparators(folder) + QStringLiteral(" 無法寫入（") + cause +
           QStringLiteral("），申報檔案無法複製。請確認本系統的安裝資料夾可以寫入，或洽系統管理員。");
}

// A cause found by the probe wins over systemError, which callers fetch beforehand because the
// probe may itself change the system's last error.
QString WriteFailureMessage(const QString& file, int systemError)
{
    const QString folder = QFileInfo(file).absolutePath();
    const std::optional<QString> probed = Platform::FolderWriteProblem(folder);
    return FolderNotWritableMessage(folder, probed ? *probed : Platform::SystemErrorText(systemError));
}

std::optional<TChosenFile> TakeChosenFile(const QString& path, QString& message)
{
    switch (Platform::ProbeRegularFile(path)) {
    case Platform::TOpenResult::Opened:
        break;
    case Platform::TOpenResult::NotRegular:
        message = NotRegularFileMessage(path);
        return std::nullopt;
    case Platform::TOpenResult::Missing:
        // A name the system holds in bytes that are not UTF-8 reaches us with U+FFFD in their place, which names
        // no file: that is the cause, not an unreadable filing.
        message = path.contains(QChar(QChar::ReplacementCharacter)) ? UndecodableNameMessage(path) : QString();
        return std::nullopt;
    case Platform::TOpenResult::Failed:
        message.clear();
        return std::nullopt;
    }
    QFile file;
    qint64 size = 0;
    // The path can change after the probe, so the outcome is judged again. The file closes on
    // return; only path and size survive.
    switch (Platform::OpenRegularFile(path, file, size)) {
    case Platform::TOpenResult::Opened:
        return TChosenFile{path, size};
    case Platform::TOpenResult::NotRegular:
        message = NotRegularFileMessage(path);
        return std::nullopt;
    case Platform::TOpenResult::Missing:
    case Platform::TOpenResult::Failed:
        break;
    }
    message.clear();
    return std::nullopt;
}

namespace {
// An empty file of that name is one made for this run (with its owner-only mode); anything else there is
// never overwritten.
bool OpenScratchTarget(QFile& copy, bool madeForRun)
{
    // NewOnly refuses a name that exists. Unbuffered lets a failed write show at once in write's
    // result.
    return copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered |
                     (madeForRun ? QIODevice::Truncate : QIODevice::NewOnly));
}
} // namespace

bool MadeForRun(const QString& target)
{
    const QFileInfo existing(target);
    // The link test is needed because isFile and size look at a link's target.
    return existing.isFile() && !existing.isSymLink() && existing.size() == 0;
}

// m_madeForRun must be settled before the opening, which itself creates an empty file that would
// pass the test; the member order in the class ensures this. An empty target opens nothing, and
// Keep then returns false.
TScratchWriter::TScratchWriter(const QString& target) : m_copy(target), m_madeForRun(MadeForRun(target))
{
    m_opened = m_sound = !target.isEmpty() && OpenScratchTarget(m_copy, m_madeForRun);
}

TScratchWriter::~TScratchWriter()
{
    if (!m_kept)
        Drop();
}

void TScratchWriter::Write(QByteArrayView block)
{
    if (m_sound && m_copy.write(block.data(), block.size()) != block.size())
        m_sound = false;
    // Counts bytes even for a spoilt copy; Keep looks at m_sound as well.
    m_written += block.size();
}

bool TScratchWriter::Keep(const TChosenFile& chosen)
{
    // Closing comes first so that an error at closing is seen in m_copy.error(). With a chosen
    // size of 1000, the source must report 1000 and a read at offset 1000 must give 0 bytes.
    if (m_sound && m_written == chosen.size) {
        m_copy.close();
        QFile source;
        qint64 size = 0;
        char extra = 0;
        // Nothing beyond the size the file had: a file still being written is not followed.
        if (m_copy.error() == QFileDevice::NoError &&
            Platform::OpenRegularFile(chosen.path, source, size) == Platform::TOpenResult::Opened &&
            size == chosen.size && source.seek(size) && source.read(&extra, 1) == 0)
            m_kept = true;
    }
    if (!m_kept)
        Drop();
    return m_kept;
}

// Clearing m_opened makes a second call, from the destructor after a failed Keep, do nothing.
void TScratchWriter::Drop()
{
    if (!m_opened)
        return; // nothing of it is there
    m_opened = m_sound = false;
    m_copy.close();
    if (m_madeForRun)
        m_copy.resize(0);
    else
        m_copy.remove();
}

QString CopyChosenFile(const TChosenFile& chosen, const QString& target)
{
    QFile source;
    qint64 size = 0;
    switch (Platform::OpenRegularFile(chosen.path, source, size)) {
    case Platform::TOpenResult::Opened:
        break;
    case Platform::TOpenResult::NotRegular:
        return NotRegularFileMessage(chosen.path);
    case Platform::TOpenResult::Missing:
    case Platform::TOpenResult::Failed:
        return kReadFailed;
    }
    // Compared before the target is opened, so a changed file creates nothing; a change during the
    // copy comes back as SizeChanged.
    if (size != chosen.size)
        return FileChangedMessage(chosen.path, chosen.size);
    // The scratch copy only lives for the run, so unlike QFile::copy it is not synced to the disk, which for
    // a large filing cost more than reading it.
    QFile copy(target);
    if (!OpenScratchTarget(copy, MadeForRun(target)))
        return WriteFailureMessage(target, Platform::LastSystemError());
    const Platform::TCopyResult result = Platform::CopyFileData(source, copy, chosen.size);
    copy.close();
    QString message;
    switch (result.kind) {
    case Platform::TCopyResult::Ok:
        if (copy.error() != QFileDevice::NoError)
            message = WriteFailureMessage(target, Platform::LastSystemError());
        break;
    case Platform::TCopyResult::ReadFailed:
        message = kReadFailed;
        break;
    case Platform::TCopyResult::WriteFailed:
        message = WriteFailureMessage(target, result.systemError);
        break;
    case Platform::TCopyResult::SizeChanged:
        message = FileChangedMessage(chosen.path, chosen.size);
        break;
    }
    // Removes a file made for the run too, where TScratchWriter::Drop would only empty it.
    if (!message.isEmpty())
        copy.remove();
    return message;
}
