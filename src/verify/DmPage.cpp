#include "DmPage.h"

#include "services/AESEncrypt.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/Utf8Bytes.h"
#include "services/VerifyLIB.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace {
constexpr qint64 kShortestUsualLine = 64;

// The definition texts are written with CR LF line ends; a checkout that made them LF reads the same.
QStringList DefinitionText(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        RaiseAppError(QStringLiteral("找不到記錄定義資源:") + resource);
    QStringList lines = StructText::FromUtf8(file.readAll()).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // An empty line would end the definition; the text's final line end leaves one behind.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void SetUpRecord(TStructRecord& record, const QString& resource, const QString& unique = QString())
{
    record.SetCheckFieldValue(false);
    record.SetFetchUniqueError(false);
    record.SetAddReferenceLineNo(true);
    record.SetFieldDefineText(DefinitionText(resource));
    if (!unique.isEmpty())
        record.SetUnique(unique);
    record.Loaded();
}

// Every fetch rule looks at one piece of the line; "|" never occurs inside a UTF-8 sequence, so the
// pieces of the bytes are the UTF-8 encodings of the pieces of the decoded text.
TRecordFetchBytesEvent TakesWhenPieceIs(int index, QByteArrayView value)
{
    return [index, value](QObject*, int, const QByteArray& CurrentRecord, bool& AcceptData) {
        AcceptData = FilingLinePiece(CurrentRecord, index) == value;
    };
}

} // namespace

QByteArrayView FilingLinePiece(QByteArrayView line, int index)
{
    // The piece starts after the (index - 1)th "|" and ends at the next one.
    qsizetype begin = 0;
    qsizetype end = -1;
    int bars = 0;
    Utf8Bytes::ForEachByte(line, '|', [&](qsizetype at) {
        if (++bars < index) {
            begin = at + 1;
            return true;
        }
        end = at;
        return false;
    });
    if (bars < index - 1)
        return QByteArrayView();
    return line.sliced(begin, (end < 0 ? line.size() : end) - begin);
}

TdmAllPages::TdmAllPages(QObject* parent) : QObject(parent)
{
    SetUpRecordSets();
    SetUpRecord(srError, QStringLiteral(":/srError.def"));
    dmAllPagesCreate();
}

TdmAllPages::TdmAllPages(TPieceModule, QObject* parent) : QObject(parent) { SetUpRecordSets(); }

void TdmAllPages::SetUpRecordSets()
{
    sfX01.SetFileRecordLength(700);
    sfX01.SetMinRecordLength(15);
    sfX01.SetLeakedRecord(&srGarbage);
    sfX01.SetLoadingErrorRecord(&srErrorLoading);
    sfX01.OnLoadingRecordWithBytes = [this](QObject*, int LineNo, const QByteArray& CurrentRecord, bool& AcceptRecord,
                                            bool& ForceTerminate) {
        sfX01LoadingRecordWithBytes(LineNo, CurrentRecord, AcceptRecord, ForceTerminate);
    };

    SetUpRecord(srGarbage, QStringLiteral(":/layouts/Garbage.def"));
    SetUpRecord(srErrorLoading, QStringLiteral(":/layouts/ErrorLoading.def"));

    // Link order is the order in which every line is offered.
    const QString key3 = QStringLiteral("R_01;R_02;R_03");
    srPageAD1.OnRecordFetchBytes = TakesWhenPieceIs(3, "1");
    SetUpRecord(srPageAD1, QStringLiteral(":/layouts/PageAD1.def"), key3);
    srPageAD1.SetStructFile(&sfX01);

    SetUpRecord(srPageAD2_bak, QStringLiteral(":/layouts/PageAD2_bak.def"), key3);
    srPageAD2_bak.SetStructFile(&sfX01);

    srPageAD2.OnRecordFetchBytes = TakesWhenPieceIs(3, "2");
    SetUpRecord(srPageAD2, QStringLiteral(":/layouts/PageAD2.def"), key3);
    srPageAD2.SetStructFile(&sfX01);

    srPageAD0.OnRecordFetchBytes = TakesWhenPieceIs(2, "A000000");
    SetUpRecord(srPageAD0, QStringLiteral(":/layouts/PageAD0.def"), QStringLiteral("R_01;R_02"));
    srPageAD0.SetStructFile(&sfX01);
}

TdmAllPages::~TdmAllPages() = default;

void TdmAllPages::dmAllPagesCreate()
{
    ExecVersion = ComposeExecVersion(VersionControl1.FileVersionMajor(), VersionControl1.FileVersionMinor());
    ServerVersion.clear();
}

QString TdmAllPages::ComposeExecVersion(int major, int minor)
{
    return QString::number(major) + PadLeftChar(QString::number(minor), 2, u'0');
}

void TdmAllPages::Clear()
{
    ++m_generation;
    srPageAD1.Clear();
    srPageAD2_bak.Clear();
    srPageAD2.Clear();
    srPageAD0.Clear();
    srGarbage.Clear();
    srErrorLoading.Clear();
}

QList<TStructRecord*> TdmAllPages::PageRecordSets()
{
    return {&srGarbage, &srErrorLoading, &srPageAD1, &srPageAD2_bak, &srPageAD2, &srPageAD0};
}

void TdmAllPages::LoadFiling(bool linesValidUtf8)
{
    ++m_generation;
    sfX01.SetLinesValidUtf8(linesValidUtf8);
    LoadRun = LoadInPieces();
    if (LoadRun.Split())
        return;
    // Most lines are rows of one of the two sets. Room for as many rows as the file could hold lines of a
    // sensible length spares growing their lists step by step; room not used is never touched.
    const qint64 size = QFileInfo(sfX01.DataFileName()).size();
    const int rows = static_cast<int>(std::clamp<qint64>(size / kShortestUsualLine, 0, 1 << 24));
    srPageAD1.ReserveRecords(rows);
    srPageAD2.ReserveRecords(rows);
    sfX01.Execute();
}

Parallel::TSplitRun TdmAllPages::LoadInPieces()
{
    using Parallel::TOnePass;
    using Parallel::TSplitRun;
    const QString fileName = sfX01.DataFileName();
    const qint64 size = QFileInfo(fileName).size();
    if (Parallel::ThreadCount() <= 1)
        return TSplitRun::Single(TOnePass::OneThread);
    if (sfX01.FileReadMode() != fmReadLine)
        return TSplitRun::Single(TOnePass::NotLineMode);
    if (size <= 0)
        return TSplitRun::Single(TOnePass::OnePiece);
    const char* lineEnd = sfX01.StructLineEnd() == 1 ? "\n" : "\r\n";
    const std::vector<qint64> offsets = Parallel::LineStartOffsets(fileName, size, Parallel::PieceBytes(size), lineEnd);
    const int pieces = static_cast<int>(offsets.size()) - 1;
    if (offsets.empty())
        return TSplitRun::Single(TOnePass::PieceFailed);
    if (pieces < 2)
        return TSplitRun::Single(TOnePass::OnePiece);

    // The first line decides for the whole run whether it is "|"-delimited; only such runs are cut.
    QByteArray firstLine;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return TSplitRun::Single(TOnePass::PieceFailed);
        firstLine = file.read(offsets[1]);
        const qsizetype end = firstLine.indexOf(lineEnd);
        if (end < 0)
            return TSplitRun::Single(TOnePass::PieceFailed);
        firstLine.truncate(end);
    }
    TPipeCheck pipe;
    if (!pipe.IsPipeDelimited(firstLine))
        return TSplitRun::Single(TOnePass::NotDelimited);

    std::vector<qint64> lineEnds(pieces);
    Parallel::For(pieces, [&](int i) {
        lineEnds[i] = Parallel::CountOccurrences(fileName, offsets[i], offsets[i + 1], lineEnd);
    });
    std::vector<std::unique_ptr<TdmAllPages>> modules(pieces);
    qint64 firstLineNo = 1;
    for (int i = 0; i < pieces; ++i) {
        if (lineEnds[i] < 0 || firstLineNo > std::numeric_limits<int>::max())
            return TSplitRun::Single(TOnePass::PieceFailed);
        modules[i].reset(new TdmAllPages(TPieceModule{}, nullptr));
        TdmAllPages& module = *modules[i];
        module.FMainBAN = FMainBAN;
        module.TxtExt = TxtExt;
        module.sfX01.SetStructLineEnd(sfX01.StructLineEnd());
        module.sfX01.SetDataFileName(fileName);
        module.sfX01.SetPiece(offsets[i], offsets[i + 1], static_cast<int>(firstLineNo), true);
        module.sfX01.SetLinesValidUtf8(sfX01.LinesValidUtf8());
        // Most lines are rows of one of the two sets; a set that gets none takes no memory.
        module.srPageAD1.ExpectRecordBytes(offsets[i + 1] - offsets[i]);
        module.srPageAD2.ExpectRecordBytes(offsets[i + 1] - offsets[i]);
        firstLineNo += lineEnds[i];
    }
    try {
        // Each piece gives back its spare room as soon as it is read, while the others are still being read.
        Parallel::For(pieces, [&](int i) {
            modules[i]->sfX01.Execute();
            for (TStructRecord* set : modules[i]->PageRecordSets())
                set->FitRecords();
        });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return TSplitRun::Single(TOnePass::PieceFailed); // one pass raises it again, with the same text
    }
    // One pass would stop after the limit of findings; only a run below it is the same in pieces.
    int findings = FatalErrorCount;
    for (const auto& module : modules)
        findings += module->FatalErrorCount;
    if (findings >= kMaxLoadingFindings)
        return TSplitRun::Single(TOnePass::FindingsLimit);

    sfX01.Close(); // also starts its counts afresh
    const QList<TStructRecord*> sets = PageRecordSets();
    for (qsizetype s = 0; s < sets.size(); ++s) {
        qint64 records = sets[s]->Count();
        for (const auto& module : modules)
            records += module->PageRecordSets()[s]->Count();
        sets[s]->ReserveRecords(static_cast<int>(std::min<qint64>(records, std::numeric_limits<int>::max())));
    }
    for (std::unique_ptr<TdmAllPages>& module : modules) {
        const QList<TStructRecord*> pieceSets = module->PageRecordSets();
        for (qsizetype s = 0; s < sets.size(); ++s)
            sets[s]->TakeRecords(*pieceSets[s]);
        sfX01.JoinPiece(module->sfX01);
        FatalErrorMessage += module->FatalErrorMessage;
        FatalErrorAt += module->FatalErrorAt;
        FatalErrorCount += module->FatalErrorCount;
        FatalError = FatalError || module->FatalError;
        module.reset(); // merged: what is left of it goes now, not after the last piece
    }
    return TSplitRun::InParts(pieces);
}

void TdmAllPages::AddFatalErrorLine(const QString& text, qint64 lineNo)
{
    FatalErrorMessage += text;
    // The words without the blanks and line ends around them.
    qsizetype from = 0, to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == QChar(0x3000) || c == u'\r' || c == u'\n'; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    FatalErrorAt.append({lineNo, -1, {}, text.mid(from, to - from)});
}

void TdmAllPages::Decrypt001(const QString& FTmpSource, const QString& FSource, const QString& PWVan, qint64 chosenSize)
{
    DecryptFilingFile(FSource, FTmpSource, PWVan, chosenSize);
}

void TdmAllPages::sfX01LoadingRecordWithBytes(int LineNo, const QByteArray& CurrentRecord, bool& AcceptRecord,
                                              bool& ForceTerminate)
{
    Q_UNUSED(AcceptRecord); // every line read is offered to the record sets
    if (FatalErrorCount >= kMaxLoadingFindings) {
        ForceTerminate = true;
        AddFatalErrorLine(QStringLiteral("\r\n\u3000\u3000格式錯誤資料超過７０筆，以下資料行數不詳列！\r\n"), -1);
        return;
    }
    // With fewer than two "|" the number is the first 8 characters of the line, else its first piece.
    bool sameBan = false;
    qsizetype firstBar = -1;
    int bars = 0;
    Utf8Bytes::ForEachByte(CurrentRecord, '|', [&](qsizetype at) {
        if (bars++ == 0)
            firstBar = at;
        return bars < 2;
    });
    if (bars < 2) {
        sameBan = StructText::FromUtf8(CurrentRecord).left(8) == FMainBAN;
    } else {
        // An ASCII piece is its own text, which only an ASCII number can equal; anything else is decoded.
        const QByteArrayView piece = QByteArrayView(CurrentRecord).first(firstBar);
        if (!m_banBytesKnown || m_banBytesOf != FMainBAN) {
            m_banBytesOf = FMainBAN;
            m_banAscii = std::all_of(FMainBAN.cbegin(), FMainBAN.cend(), [](QChar c) { return c.unicode() < 0x80; });
            m_banBytes = m_banAscii ? FMainBAN.toLatin1() : QByteArray();
            m_banBytesKnown = true;
        }
        sameBan = Utf8Bytes::IsAscii(piece) ? m_banAscii && piece == QByteArrayView(m_banBytes)
                                            : StructText::FromUtf8(piece.toByteArray()) == FMainBAN;
    }
    if (!sameBan) {
        AddFatalErrorLine(QStringLiteral("\u3000第\u3000") +
                              PadLeftWith(QString::number(LineNo), 4, QStringLiteral(" ")) +
                              QStringLiteral("\u3000行【") + FMainBAN + TxtExt +
                              QStringLiteral("】檔案：「統一編號」資料與檔名不符，無法審核！\r\n"),
                          LineNo);
        FatalError = true;
        ++FatalErrorCount;
    }
}

TScratchCopyGuard::~TScratchCopyGuard()
{
    if (dm.sfX01.Active())
        dm.sfX01.Close();
    ReleaseTempFileName(path); // with its companions and its lock; never a name another run holds
}
