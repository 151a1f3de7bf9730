#include "PlainFileCheck.h"

#include "services/AppError.h"
#include "services/FileRange.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/Utf8Bytes.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Only the start of the file is kept: the number is judged there, and the rest of the file is only
// checked to be UTF-8.
constexpr qsizetype kHeadSize = 64 * 1024;
const QByteArrayView kBom("\xEF\xBB\xBF");

// The first line's "|" as the file streams by: how many (up to three) and where the first one is.
struct TFirstLine
{
    bool Ended = false;
    int Bars = 0;
    qsizetype FirstBar = -1;
    qsizetype Seen = 0;

    void Take(QByteArrayView block)
    {
        // An enciphered file may hold none of these bytes: its "first line" is the whole first piece.
        for (qsizetype i = 0; !Ended && Bars < 3; ++i) {
            i = Utf8Bytes::IndexOfAny(block, i, '\r', '\n', '|');
            if (i == block.size())
                break;
            if (block[i] != '|') {
                Ended = true;
            } else if (Bars++ == 0) {
                FirstBar = Seen + i;
            }
        }
        Seen += block.size();
    }
};

// The text's first `units` UTF-16 code units, from bytes known to be valid UTF-8.
QString LeftUnits(QByteArrayView bytes, qsizetype units)
{
    qsizetype end = 0;
    qsizetype counted = 0;
    while (end < bytes.size() && counted < units) {
        const auto lead = static_cast<unsigned char>(bytes[end]);
        counted += lead >= 0xF0 ? 2 : 1;
        ++end;
        while (end < bytes.size() && Utf8Bytes::IsContinuation(static_cast<unsigned char>(bytes[end])))
            ++end;
    }
    return Utf8Bytes::ToText(bytes.first(end)).left(units);
}

// The first bytes of an open file, as many as it had when opened: a file still being written is not followed.
class TFirstBytes : public QIODevice
{
public:
    TFirstBytes(QFile& file, qint64 size) : m_file(file), m_left(size)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 wanted = std::min(maxSize, m_left);
        if (wanted <= 0)
            return 0;
        const qint64 got = m_file.read(data, wanted);
        if (got > 0)
            m_left -= got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile& m_file;
    qint64 m_left;
};

// A large file judged in pieces on several threads, each piece ending after an LF: an ASCII byte never
// belongs to a sequence, so the file is UTF-8 exactly when every piece is. The first line ends in the
// first piece. Nothing when the file is not cut or a piece cannot be read: then it is read in one pass.
std::optional<bool> ScanInPieces(const QString& fileName, QFile& file, QByteArray& head, TFirstLine& firstLine,
                                 Parallel::TSplitRun& run)
{
    using Parallel::TOnePass;
    using Parallel::TSplitRun;
    const qint64 size = file.size();
    if (Parallel::ThreadCount() <= 1) {
        run = TSplitRun::Single(TOnePass::OneThread);
        return std::nullopt;
    }
    const std::vector<qint64> offsets = Parallel::LineStartOffsets(fileName, size, Parallel::PieceBytes(size), "\n");
    const int pieces = static_cast<int>(offsets.size()) - 1;
    if (pieces < 0) {
        run = TSplitRun::Single(TOnePass::PieceFailed);
        return std::nullopt;
    }
    if (pieces < 2) {
        run = TSplitRun::Single(TOnePass::OnePiece);
        return std::nullopt;
    }
    std::vector<char> valid(pieces, 0);
    std::vector<char> read(pieces, 0);
    Parallel::For(pieces, [&](int i) {
        TFileRange piece(fileName, offsets[i], offsets[i + 1]);
        if (!piece.Open())
            return;
        const Utf8Bytes::TScanResult scan = Utf8Bytes::ScanUtf8(piece, [&](QByteArrayView block) {
            if (i == 0)
                firstLine.Take(block);
        });
        read[i] = !scan.ReadFailed;
        valid[i] = scan.Valid;
    });
    run = TSplitRun::Single(TOnePass::PieceFailed);
    if (std::count(read.begin(), read.end(), 1) != pieces)
        return std::nullopt;
    const qint64 headSize = std::min<qint64>(kHeadSize, size);
    if (!file.seek(0) || (head = file.read(headSize)).size() != headSize)
        return std::nullopt;
    run = TSplitRun::InParts(pieces);
    return std::count(valid.begin(), valid.end(), 1) == pieces;
}

} // namespace

bool PlainFileCheck(const QString& fileName, const QString& ban, Parallel::TSplitRun* run, TPlainRead* read)
{
    Parallel::TSplitRun ignored;
    Parallel::TSplitRun& how = run ? *run : ignored;
    // Opened so that a FIFO or device put in the file's place cannot hold the program.
    QFile file;
    qint64 size = 0;
    if (Platform::OpenRegularFile(fileName, file, size) != Platform::TOpenResult::Opened)
        RaiseAppError(QStringLiteral("無法開啟檔案:%1").arg(QDir::toNativeSeparators(fileName)));

    QByteArray head;
    TFirstLine firstLine;
    std::optional<bool> valid = ScanInPieces(fileName, file, head, firstLine, how);
    if (!valid) {
        head.clear();
        firstLine = TFirstLine();
        file.seek(0);
        TFirstBytes bounded(file, size);
        const Utf8Bytes::TScanResult scan = Utf8Bytes::ScanUtf8(bounded, [&](QByteArrayView block) {
            if (head.size() < kHeadSize)
                head.append(block.first(std::min(block.size(), kHeadSize - head.size())));
            firstLine.Take(block);
            if (read && read->OnBlock)
                read->OnBlock(block);
        });
        valid = scan.Valid;
        if (read) {
            read->OnePass = !scan.ReadFailed;
            read->ValidUtf8 = scan.Valid && !scan.ReadFailed;
        }
    }

    if (*valid) {
        // The reading drops one byte order mark, and one more is removed before the number is read.
        qsizetype skip = 0;
        for (int i = 0; i < 2 && QByteArrayView(head).sliced(skip).startsWith(kBom); ++i)
            skip += kBom.size();
        QString number;
        if (firstLine.Bars >= 3) {
            if (firstLine.FirstBar > head.size())
                return false; // far longer than any number
            number = Utf8Bytes::ToText(QByteArrayView(head).sliced(skip, firstLine.FirstBar - skip));
        } else {
            number = LeftUnits(QByteArrayView(head).sliced(skip), 8);
        }
        return IsAllDigits(number) && number == ban;
    }

    // Not UTF-8 (ANSI text or enciphered data): look at the fixed positions of the first bytes.
    head.truncate(376);
    const auto piece = [&head](int from, int length) -> std::optional<QString> {
        if (head.size() < from + length)
            return std::nullopt; // a missing byte is not a digit
        return Platform::FromAnsi(head.mid(from, length));
    };
    const auto number = piece(0, 8);
    const auto kind = piece(8, 3);
    const auto sequence = piece(11, 4);
    return number && kind && sequence && IsAllDigits(*number) && *number == ban && IsAllDigits(*kind) &&
           IsAllDigits(*sequence);
}

QString NotPlainReason(const QString& fileName, const QString& ban) { return NotPlainCause(fileName, ban).text; }

TNotPlainReason NotPlainCause(const QString& fileName, const QString& ban)
{
    const QString tail = QStringLiteral("，故視為加密檔，需要 9 碼稅籍編號。 ");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot-open"), QStringLiteral("檔案無法開啟。 The file cannot be opened.")};
    QByteArray head = file.read(kHeadSize);
    if (head.isEmpty())
        return {QStringLiteral("empty"),
                QStringLiteral("檔案沒有內容") + tail +
                    QStringLiteral("The file is empty, so it is taken as enciphered and needs the number.")};
    while (head.startsWith(kBom.toByteArray()))
        head.remove(0, kBom.size());
    qsizetype end = 0;
    while (end < head.size() && head[end] != '\r' && head[end] != '\n')
        ++end;
    const QByteArray line = head.left(end);
    // A head cut at its size may end inside a character.
    QByteArrayView whole(head);
    if (head.size() == kHeadSize)
        for (int i = 0; i < 3 && !whole.isEmpty() && (static_cast<unsigned char>(whole.back()) & 0x80); ++i)
            whole.chop(1);
    const bool text = !head.contains('\0') && Utf8Bytes::IsValid(whole);
    if (!text)
        return {QStringLiteral("not-utf8"),
                QStringLiteral("檔案不是 UTF-8 文字檔") + tail +
                    QStringLiteral("The file is not UTF-8 text, so it is taken as enciphered and needs the number.")};
    const QString first = QString::fromUtf8(line);
    const QString number = first.count(u'|') >= 3 ? first.left(first.indexOf(u'|')) : first.left(8);
    QString shownNumber;
    for (QChar c : number.left(20))
        shownNumber += c.isPrint() ? c : u'?';
    if (number != ban)
        return {QStringLiteral("number-differs"),
                QStringLiteral("檔名之統一編號「%1」與第一行開頭之「%2」不符").arg(ban, shownNumber) + tail +
                    QStringLiteral("The number in the file name (%1) does not match the one the first line starts "
                                   "with (%2), so the file is taken as enciphered and needs the number.")
                        .arg(ban, shownNumber)};
    return {QStringLiteral("bytes-not-utf8"),
            QStringLiteral("檔案中有非 UTF-8 之內容") + tail +
                QStringLiteral("The file holds bytes that are not UTF-8 text, so it is taken as enciphered and needs "
                               "the number.")};
}
