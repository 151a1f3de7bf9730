#include "StructRecord.h"

#include "StructFile.h"
#include "services/AppError.h"
#include "services/Utf8Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>
#include <QThreadStorage>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

// Records are written one after the other into large blocks instead of one allocation each: a million
// small allocations cost more to make and to free than the records take to cut, and the blocks are backed
// by huge pages where the system offers them, which spares most page faults. Each thread fills a block of
// its own; every set that wrote into a block keeps it.
struct TRecordBlock
{
    static constexpr qsizetype kSize = 2 << 20;

    TRecordBlock() : Data(Allocate())
    {
        if (!Data)
            throw std::bad_alloc();
    }
    ~TRecordBlock() { std::free(Data); }
    TRecordBlock(const TRecordBlock&) = delete;
    TRecordBlock& operator=(const TRecordBlock&) = delete;

    char* const Data;
    const qsizetype Size = kSize;
    qsizetype Used = 0;

private:
    static char* Allocate()
    {
#ifdef Q_OS_LINUX
        // Aligned to its size, so that the system can back it with huge pages.
        auto* data = static_cast<char*>(std::aligned_alloc(kSize, kSize));
        if (data)
            madvise(data, kSize, MADV_HUGEPAGE);
        return data;
#else
        return static_cast<char*>(std::malloc(kSize));
#endif
    }
};

namespace {

// The calling thread's block being filled.
#if defined(Q_OS_WIN) && defined(__MINGW32__)
// MinGW's thread_local destructors can run after the thread's emulated TLS is gone (a crash as a worker thread
// ends); Qt's thread storage lets go of the block safely when the thread has ended.
QThreadStorage<std::shared_ptr<TRecordBlock>> g_threadBlocks;
std::shared_ptr<TRecordBlock>& CurrentBlock() { return g_threadBlocks.localData(); }
#else
thread_local std::shared_ptr<TRecordBlock> t_block;
std::shared_ptr<TRecordBlock>& CurrentBlock() { return t_block; }
#endif

// Word `index` of the head of a record stored with its field ends: 0 is the field count, i the end of field i.
quint16 HeadWord(const char* stored, int index)
{
    quint16 word = 0;
    std::memcpy(&word, stored + sizeof word * index, sizeof word);
    return word;
}

const QString kLineNoField = QStringLiteral("FromLineNo");

QString Spaces(int count) { return QString(count, u' '); }

QStringList ReadDefinitionFile(const QString& fileName)
{
    QStringList lines;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines.append(in.readLine());
    return lines;
}

} // namespace

bool TPipeCheck::IsPipeDelimited(const QByteArray& bytes)
{
    if (!PipeCheckPending)
        return PipeDelimitedData;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    PipeDelimitedData = !decoder.hasError() && text.count(u'|') > 2;
    PipeCheckPending = false;
    return PipeDelimitedData;
}

TStructRecord::TStructRecord(QObject* parent) : QObject(parent) {}

TStructRecord::~TStructRecord()
{
    if (FStructFile)
        FStructFile->DelFeedBack(this);
    ReleaseRecords();
}

void TStructRecord::ReleaseRecords()
{
    FRecordBytesList.clear();
    m_withEnds.clear();
    m_blocks.clear();
}

QByteArrayView TStructRecord::RecordView(qsizetype index) const
{
    const QByteArray& stored = FRecordBytesList.at(index);
    if (!m_withEnds[index])
        return stored;
    return QByteArrayView(stored).sliced(sizeof(quint16) * (1 + HeadWord(stored.constData(), 0)));
}

char* TStructRecord::AllocateInBlock(qsizetype bytes)
{
    // Records with field ends are far smaller than a block.
    Q_ASSERT(bytes <= TRecordBlock::kSize);
    std::shared_ptr<TRecordBlock>& block = CurrentBlock();
    if (!block || block->Size - block->Used < bytes)
        block = std::make_shared<TRecordBlock>();
    if (m_blocks.empty() || m_blocks.back() != block)
        m_blocks.push_back(block);
    char* at = block->Data + block->Used;
    block->Used += bytes;
    return at;
}

void TStructRecord::AppendRecord(const QByteArray& stored, bool withEnds)
{
    FRecordBytesList.append(stored);
    m_withEnds.push_back(withEnds);
    FCount = static_cast<int>(FRecordBytesList.size());
}

void TStructRecord::Loaded()
{
    m_loading = false;
    if (!FFieldDefText.isEmpty())
        BuildFields(FFieldDefText, false);
    ApplyUnique();
}

void TStructRecord::SetFieldDefineText(const QStringList& lines)
{
    if (lines != FFieldDefText)
        FFieldDefText = lines;
}

void TStructRecord::SetFieldFileName(const QString& fileName)
{
    if (fileName == FFileName)
        return;
    if (FActiveRecord) {
        ClearFieldList();
        FActiveRecord = false;
    }
    FFileName = fileName;
    if (m_loading || !QFileInfo(fileName).isFile())
        return;
    FFieldDefText = ReadDefinitionFile(fileName);
    if (!FFieldDefText.isEmpty())
        BuildFields(FFieldDefText, true);
    ApplyUnique();
}

void TStructRecord::SetLoadDataFromDFS(bool value)
{
    FLoadDataFromDFS = value;
    if (m_loading)
        return;
    FRecordLength = 0;
    if (!QFileInfo(FFileName).isFile()) {
        FActiveRecord = false;
        return;
    }
    const QStringList lines = ReadDefinitionFile(FFileName);
    if (!lines.isEmpty())
        BuildFields(lines, true);
    ApplyUnique();
}

void TStructRecord::ClearFieldList()
{
    FFieldDefine.clear();
    FFields.clear();
    FMisMatchList.clear();
    FPrimary.clear();
    m_nameIndex.clear();
    m_foldedIndex.clear();
    m_lineNoField = -1;
}

void TStructRecord::AppendField(const TRecordDef& def)
{
    const int index = static_cast<int>(FFields.size());
    FFieldDefine.append(def);
    FFields.push_back(std::make_unique<TXField>(def, this));
    const QString folded = def.DefName.toCaseFolded();
    const int first = m_foldedIndex.value(folded, index);
    m_foldedIndex.insert(folded, first);
    if (!m_nameIndex.contains(def.DefName))
        m_nameIndex.insert(def.DefName, first);
}

void TStructRecord::BuildFields(const QStringList& lines, bool fromFile)
{
    FRecordLength = 0;
    FActiveRecord = false;
    ClearFieldList();

    TPipeCheck pipe; // the first data row of this text decides its form
    int lineNo = 0;
    bool dataSection = false;
    for (const QString& line : lines) {
        if (line.isEmpty() && !fromFile)
            break;
        ++lineNo;
        if (dataSection) {
            if (line.isEmpty())
                continue; // a definition file may hold empty lines anywhere
            FMaintainData = true;
            if (!FLoadDataFromDFS)
                continue;
            try {
                AddGarbageData(lineNo, line.toUtf8(), pipe);
            } catch (const std::exception&) {
                const QString text =
                    fromFile ? QStringLiteral("載入資料%1時發生錯誤") : QStringLiteral("載入資料\"%1\"時發生錯誤");
                throw EAppError(text.arg(line));
            }
            continue;
        }
        const QString trimmed = StructText::Trim(line);
        if (trimmed.isEmpty() || line.front() == u'#')
            continue;
        if (line.front() == u'*') {
            // The rows that follow are cut with the whole layout, so they keep their line numbers.
            dataSection = true;
            AppendLineNoField();
            continue;
        }
        if (trimmed.front() == u'[') {
            FFieldId = trimmed.mid(1, std::max<qsizetype>(0, trimmed.size() - 2));
            continue;
        }

        TRecordDef def;
        const qsizetype c1 = line.indexOf(u',');
        if (c1 < 0)
            throw EAppError(QStringLiteral("找不到欄位名稱定義%1第1個逗點").arg(QStringLiteral("Field Name")));
        def.DefName = StructText::Trim(QStringView(line).left(c1)).toUpper();
        const qsizetype c2 = line.indexOf(u',', c1 + 1);
        if (c2 < 0)
            throw EAppError(QStringLiteral("找不到欄位型態定義%1第2個逗點").arg(QStringLiteral("Field Data Type")));
        def.DefType = StructText::Trim(QStringView(line).mid(c1 + 1, c2 - c1 - 1)).toUpper();
        const qsizetype c3 = line.indexOf(u',', c2 + 1);
        if (c3 < 0)
            throw EAppError(QStringLiteral("找不到欄位長度%1第3個逗點").arg(QStringLiteral("Field Data Length")));
        const QString lengthText = StructText::Trim(QStringView(line).mid(c2 + 1, c3 - c2 - 1));
        qint64 length = 0;
        if (!StructText::ToInteger(lengthText, length) || length > std::numeric_limits<qint32>::max())
            length = 0;
        if (length <= 0)
            throw EAppError(QStringLiteral("欄位長度%1必需為大於0之整數").arg(lengthText));
        def.DefLength = static_cast<qint32>(length);
        def.DefRemark = line.mid(c3 + 1);
        AppendField(def);
        FRecordLength += def.DefLength;
    }

    AppendLineNoField();
    FActiveRecord = true;
}

void TStructRecord::AppendLineNoField()
{
    if (!FAddReference || m_lineNoField >= 0)
        return;
    AppendField(TRecordDef{kLineNoField, QStringLiteral("NUMBER"), 7, QStringLiteral("原始行數")});
    m_lineNoField = static_cast<int>(FFields.size()) - 1;
}

TRecordDef TStructRecord::GetFieldDefine(int Index) const
{
    if (Index < 0 || Index >= FFieldDefine.size())
        throw EAppError(QStringLiteral("輸入索引值: %1 不在資料長度內").arg(Index));
    return FFieldDefine.at(Index);
}

QString TStructRecord::GetFieldNameByIndex(int Index) const { return GetFieldDefine(Index).DefName; }

QString TStructRecord::ListAllField() const
{
    QString out;
    for (const TRecordDef& def : FFieldDefine)
        out += def.DefName + u':' + def.DefType + u':' + QString::number(def.DefLength) + u':' + def.DefRemark + u'\r';
    return out;
}

void TStructRecord::SetUnique(const QString& keyFields)
{
    FUniqueFields = keyFields;
    if (!m_loading)
        ApplyUnique();
}

void TStructRecord::ApplyUnique()
{
    FPrimary.clear();
    FPrimayFields.clear();
    QStringList remarks;
    for (const QString& part : FUniqueFields.split(u';')) {
        const QString name = StructText::Trim(part);
        if (name.isEmpty())
            continue;
        const int index = FieldIndex(name);
        FPrimary.append(index);
        remarks.append(FFields[index]->DataRemark());
    }
    FPrimayFields = remarks.join(u',');
}

int TStructRecord::FieldIndex(const QString& aName) const
{
    const auto exact = m_nameIndex.constFind(aName);
    if (exact != m_nameIndex.cend())
        return *exact;
    const auto folded = m_foldedIndex.constFind(aName.toCaseFolded());
    if (folded != m_foldedIndex.cend())
        return *folded;
    throw EAppError(QStringLiteral("找不到欄位名稱:%1").arg(aName));
}

TXField& TStructRecord::FieldByName(const QString& aName) const { return *FFields[FieldIndex(aName)]; }

TXField& TStructRecord::FieldByIndex(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        throw EAppError(QStringLiteral("欄位索引值%1不符合").arg(Index));
    return *FFields[Index];
}

void TStructRecord::SetStructFile(TStructFile* file)
{
    if (FStructFile == file)
        return;
    TStructFile* previous = FStructFile.data();
    FStructFile = file;
    if (previous)
        previous->DelFeedBack(this);
    if (file)
        file->AddFeedBack(this);
}

TPipeCheck& TStructRecord::DefaultPipeCheck() { return FStructFile ? FStructFile->m_pipe : m_pipe; }

void TStructRecord::FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData)
{
    FetchData(LineNo, CurrentRecordBytes, LeakedData, DefaultPipeCheck());
}

void TStructRecord::FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData, TPipeCheck& pipe)
{
    bool accept = false;
    if (OnRecordFetchBytes)
        OnRecordFetchBytes(this, LineNo, CurrentRecordBytes, accept);
    if (!accept)
        return;
    AddGarbageData(LineNo, CurrentRecordBytes, pipe);
    if (FFetchUniqueError && !IsUniqueKey())
        throw EAppError(QStringLiteral("第%1行資料:[%2]鍵值資料重覆").arg(QString::number(LineNo), FPrimayFields));
    LeakedData = false;
}

void TStructRecord::AddGarbageData(int LineNo, const QByteArray& CurrentRecord)
{
    AddGarbageData(LineNo, CurrentRecord, DefaultPipeCheck());
}

void TStructRecord::AddGarbageData(int LineNo, const QByteArray& CurrentRecord, TPipeCheck& pipe)
{
    QByteArray bytes = CurrentRecord;
    if (OnRecordBeforeAddRecord)
        OnRecordBeforeAddRecord(this, bytes);

    if (pipe.IsPipeDelimited(bytes)) {
        if (AddDelimitedBytes(LineNo, bytes))
            return;
        const QString text = StructText::FromUtf8(bytes);
        QString record;
        record.reserve(FRecordLength + 8);
        QList<int> pieceLengths;
        pieceLengths.reserve(FieldCount());
        bool fitsLayout = true;
        qsizetype pos = 0;
        for (int i = 0; i < FieldCount(); ++i) {
            TXField& field = *FFields[i];
            QString piece;
            if (FAddReference && i == m_lineNoField) {
                piece = QString::number(LineNo);
            } else if (pos < text.size()) {
                const qsizetype bar = text.indexOf(u'|', pos);
                const qsizetype end = bar < 0 ? text.size() : bar;
                piece = text.mid(pos, end - pos);
                pos = bar < 0 ? text.size() : bar + 1;
            }
            if (piece.size() < field.DataLen())
                piece.append(Spaces(field.DataLen() - static_cast<int>(piece.size())));
            else if (piece.size() > field.DataLen())
                fitsLayout = false;
            field.SetAsString(piece);
            record += piece;
            pieceLengths.append(static_cast<int>(piece.size()));
        }
        QByteArray stored = record.toUtf8();
        stored.squeeze();
        if (!fitsLayout)
            m_pieceLengths.insert(FRecordBytesList.size(), pieceLengths);
        AppendRecord(stored, false);
        FCursor = 1;
        return;
    }

    QByteArray stored;
    if (const qsizetype cut = Utf8Cut(bytes, FRecordLength); cut >= 0) {
        stored = bytes.left(cut);
    } else {
        stored = StructText::FromUtf8(bytes).left(FRecordLength).toUtf8();
    }
    stored.squeeze();
    AppendRecord(stored, false);
    FCursor = FMaintainData ? FCount : 1;
    try {
        FetchDataToFields();
        if (FCheckFieldValue)
            AddMismatches();
    } catch (const std::exception&) {
        // the record stays stored even when it cannot be cut
    }
}

bool TStructRecord::AddDelimitedBytes(int LineNo, const QByteArray& bytes)
{
    // The pieces are cut and padded on the bytes. That gives the bytes the text would give as long as the
    // bytes are valid UTF-8: "|" never occurs inside a sequence, and a padded piece is its bytes and blanks.
    const qsizetype asciiFrom = Utf8Bytes::AsciiTailStart(bytes);
    if (asciiFrom > 0 && !Utf8Bytes::IsValid(QByteArrayView(bytes).first(asciiFrom)))
        return false;

    char numberText[16];
    const auto [numberEnd, ec] = std::to_chars(numberText, numberText + sizeof numberText, LineNo);
    Q_UNUSED(ec);
    const QByteArrayView lineNoPiece(numberText, numberEnd - numberText);

    const int fieldCount = FieldCount();
    m_pieces.resize(fieldCount);
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    qsizetype total = 0;
    bool fitsLayout = true;
    for (int i = 0; i < fieldCount; ++i) {
        TPiece& piece = m_pieces[i];
        qsizetype units = 0;
        if (FAddReference && i == m_lineNoField) {
            piece.Bytes = lineNoPiece;
            units = lineNoPiece.size();
        } else if (pos < size) {
            const qsizetype bar = Utf8Bytes::FindByte(data, pos, size, '|');
            const qsizetype end = bar >= 0 ? bar : size;
            piece.Bytes = QByteArrayView(data + pos, end - pos);
            units = pos >= asciiFrom ? piece.Bytes.size() : Utf8Bytes::Utf16Length(piece.Bytes);
            pos = bar >= 0 ? end + 1 : size;
        } else {
            piece.Bytes = QByteArrayView();
        }
        const qsizetype width = FFields[i]->DataLen();
        piece.Pad = units < width ? width - units : 0;
        if (units > width)
            fitsLayout = false;
        piece.Units = static_cast<int>(units + piece.Pad);
        total += piece.Bytes.size() + piece.Pad;
    }

    // Field ends are kept for a record they can describe.
    const bool withEnds = total <= std::numeric_limits<quint16>::max() && fieldCount <= 0xFFFF;
    const qsizetype head = withEnds ? qsizetype(sizeof(quint16)) * (1 + fieldCount) : 0;
    // A record with its ends is written into a block; the set keeps the block as long as the record.
    QByteArray stored = withEnds ? QByteArray::fromRawData(AllocateInBlock(head + total), head + total)
                                 : QByteArray(total, Qt::Uninitialized);
    char* const record = const_cast<char*>(stored.constData());
    char* const start = record + head;
    char* out = start;
    for (int i = 0; i < fieldCount; ++i) {
        const TPiece& piece = m_pieces[i];
        if (!piece.Bytes.isEmpty())
            std::memcpy(out, piece.Bytes.data(), piece.Bytes.size());
        std::memset(out + piece.Bytes.size(), ' ', piece.Pad);
        // The stored record holds the padded piece; the list below keeps these bytes until Clear().
        FFields[i]->ShowStoredBytes(QByteArrayView(out, piece.Bytes.size() + piece.Pad));
        out += piece.Bytes.size() + piece.Pad;
        if (withEnds) {
            const auto end = static_cast<quint16>(out - start);
            std::memcpy(record + sizeof(quint16) * (1 + i), &end, sizeof end);
        }
    }
    if (withEnds) {
        const auto fields = static_cast<quint16>(fieldCount);
        std::memcpy(record, &fields, sizeof fields);
    }
    if (!fitsLayout) {
        QList<int> pieceLengths;
        pieceLengths.reserve(fieldCount);
        for (const TPiece& piece : m_pieces)
            pieceLengths.append(piece.Units);
        m_pieceLengths.insert(FRecordBytesList.size(), pieceLengths);
    }
    AppendRecord(stored, withEnds);
    FCursor = 1;
    return true;
}

qsizetype TStructRecord::Utf8Cut(QByteArrayView bytes, qsizetype units)
{
    if (units < 0)
        return -1;
    if (Utf8Bytes::IsAscii(bytes))
        return std::min(bytes.size(), units);
    if (!Utf8Bytes::IsValid(bytes))
        return -1;
    return Utf8Bytes::UnitsEnd(bytes, 0, units);
}

void TStructRecord::FetchDataToFields()
{
    if (FCursor < 1 || FCursor > FRecordBytesList.size())
        return;
    const QByteArrayView record = RecordView(FCursor - 1);
    if (m_withEnds[FCursor - 1]) {
        const char* const stored = FRecordBytesList.at(FCursor - 1).constData();
        if (HeadWord(stored, 0) == FieldCount()) {
            qsizetype from = 0;
            for (int i = 0; i < FieldCount(); ++i) {
                const quint16 end = HeadWord(stored, 1 + i);
                FFields[i]->ShowStoredBytes(record.sliced(from, end - from));
                from = end;
            }
            return;
        }
    }
    // Stored records are always valid UTF-8 (they were either checked or encoded), so the fields can be cut
    // from the bytes by counting code units from the lead bytes.
    const auto lengths = m_pieceLengths.constFind(FCursor - 1);
    const bool ownPieces = lengths != m_pieceLengths.cend() && lengths->size() == FieldCount();
    const qsizetype asciiFrom = Utf8Bytes::AsciiTailStart(record);
    const char* data = record.constData();
    const qsizetype size = record.size();
    // First find every cut, so that a record with a cut inside a surrogate pair is left to the text reading.
    m_pieces.resize(FieldCount());
    qsizetype pos = 0;
    for (int i = 0; i < FieldCount(); ++i) {
        const qsizetype length = ownPieces ? lengths->at(i) : FFields[i]->DataLen();
        if (length <= 0)
            return FetchDataToFieldsFromText();
        TPiece& piece = m_pieces[i];
        if (pos >= size) {
            piece.Bytes = QByteArrayView();
            piece.Units = -1;
            continue;
        }
        const qsizetype end =
            pos >= asciiFrom ? std::min(size, pos + length) : Utf8Bytes::UnitsEnd(record, pos, length);
        if (end < 0)
            return FetchDataToFieldsFromText();
        piece.Bytes = QByteArrayView(data + pos, end - pos);
        piece.Units = 0;
        pos = end;
    }
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_pieces[i].Units < 0)
            FFields[i]->ResetField();
        else
            FFields[i]->ShowStoredBytes(m_pieces[i].Bytes);
    }
}

void TStructRecord::FetchDataToFieldsFromText()
{
    if (FCursor < 1 || FCursor > FRecordBytesList.size())
        return;
    const QString text = StructText::FromUtf8(RecordView(FCursor - 1).toByteArray());
    const auto lengths = m_pieceLengths.constFind(FCursor - 1);
    const bool ownPieces = lengths != m_pieceLengths.cend() && lengths->size() == FieldCount();
    qsizetype pos = 0;
    for (int i = 0; i < FieldCount(); ++i) {
        TXField& field = *FFields[i];
        const qsizetype length = ownPieces ? lengths->at(i) : field.DataLen();
        field.SetAsString(pos < text.size() ? text.mid(pos, length) : QString());
        pos += length;
    }
}

void TStructRecord::AddMismatches()
{
    for (const auto& field : FFields) {
        if (field->ValueMatchDataType())
            continue;
        const qint64 lineNo = FAddReference && m_lineNoField >= 0 ? FFields[m_lineNoField]->AsNumber() : 0;
        FMisMatchList.append(QString::number(lineNo) + QStringLiteral("行") + field->DataRemark() +
                             QStringLiteral("之欄位資料不符合所定義之型態:") + field->AsString());
    }
}

void TStructRecord::Clear()
{
    ReleaseRecords();
    m_pieceLengths.clear();
    FMisMatchList.clear();
    FCount = 0;
    for (const auto& field : FFields)
        field->ResetField();
    FUniqueList.clear();
}

QByteArray TStructRecord::CurrentRecordBytes() const
{
    if (!FActiveRecord || FCursor < 1 || FCursor > FRecordBytesList.size())
        return {};
    if (!m_withEnds[FCursor - 1])
        return FRecordBytesList.at(FCursor - 1);
    return RecordView(FCursor - 1).toByteArray();
}

void TStructRecord::RequireActive() const
{
    if (!FActiveRecord)
        throw EAppError(QStringLiteral("尚未開啟%1記錄資料").arg(FFileName));
}

void TStructRecord::First()
{
    RequireActive();
    if (FCount > 0) {
        FCursor = 1;
        FetchDataToFields();
        if (OnRecordScrollBytes)
            OnRecordScrollBytes(this, CurrentRecordBytes());
        FEof = false;
    }
    FBof = true;
    if (FCount == 0)
        FEof = true;
}

void TStructRecord::Next()
{
    if (!FActiveRecord)
        return;
    if (FCount == 0) {
        FEof = FBof = true;
        return;
    }
    if (FCursor >= FCount) {
        FCursor = FCount;
        FEof = true;
    } else {
        ++FCursor;
        FetchDataToFields();
        if (OnRecordScrollBytes)
            OnRecordScrollBytes(this, CurrentRecordBytes());
    }
    FBof = FCount == 1;
}

void TStructRecord::Prior()
{
    if (!FActiveRecord)
        return;
    if (FCount == 0) {
        FBof = true;
        return;
    }
    if (FCursor <= 1) {
        FBof = true;
        return;
    }
    FCursor = std::min(FCursor - 1, FCount);
    FetchDataToFields();
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, CurrentRecordBytes());
    FEof = FCount == 1;
}

void TStructRecord::Last()
{
    RequireActive();
    if (FCount == 0) {
        FBof = FEof = true;
        return;
    }
    FCursor = FCount;
    FetchDataToFields();
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, CurrentRecordBytes());
    FEof = true;
    FBof = false;
}

std::unique_ptr<TStructRecord> TStructRecord::Slice(int first, int count) const
{
    auto slice = std::make_unique<TStructRecord>();
    slice->m_loading = false;
    slice->FAddReference = FAddReference;
    slice->FMaintainData = FMaintainData;
    slice->FFieldId = FFieldId;
    slice->FFieldDefText = FFieldDefText;
    slice->FFileName = FFileName;
    for (const TRecordDef& def : FFieldDefine)
        slice->AppendField(def);
    slice->m_lineNoField = m_lineNoField;
    slice->FRecordLength = FRecordLength;
    slice->FActiveRecord = FActiveRecord;

    const qsizetype from = std::clamp<qsizetype>(first, 0, FRecordBytesList.size());
    const qsizetype take = std::clamp<qsizetype>(count, 0, FRecordBytesList.size() - from);
    slice->FRecordBytesList = FRecordBytesList.mid(from, take);
    slice->m_withEnds.assign(m_withEnds.begin() + from, m_withEnds.begin() + from + take);
    slice->m_blocks = m_blocks;
    for (auto it = m_pieceLengths.cbegin(); it != m_pieceLengths.cend(); ++it)
        if (it.key() >= from && it.key() < from + take)
            slice->m_pieceLengths.insert(it.key() - from, it.value());
    slice->FCount = static_cast<int>(take);
    return slice;
}

void TStructRecord::ReserveRecords(int count)
{
    FRecordBytesList.reserve(count);
    m_withEnds.reserve(count);
}

void TStructRecord::TakeRecords(TStructRecord& piece)
{
    if (piece.FRecordBytesList.isEmpty())
        return;
    const qsizetype offset = FRecordBytesList.size();
    FRecordBytesList.append(std::move(piece.FRecordBytesList));
    m_withEnds.insert(m_withEnds.end(), piece.m_withEnds.begin(), piece.m_withEnds.end());
    m_blocks.insert(m_blocks.end(), piece.m_blocks.begin(), piece.m_blocks.end());
    for (auto it = piece.m_pieceLengths.cbegin(); it != piece.m_pieceLengths.cend(); ++it)
        m_pieceLengths.insert(it.key() + offset, it.value());
    FMisMatchList.append(piece.FMisMatchList);
    FUniqueList.unite(piece.FUniqueList);
    FCount = static_cast<int>(FRecordBytesList.size());
    piece.Clear();
    // A delimited add leaves the cursor on the first record and the fields on the added one.
    FCursor = FCount;
    FetchDataToFields();
    FCursor = 1;
}

QString TStructRecord::KeyOfCurrentRecord() const
{
    QString key;
    for (int index : FPrimary)
        key += FFields[index]->AsString();
    return key;
}

QString TStructRecord::CurrentLineReference() const
{
    if (FAddReference && m_lineNoField >= 0)
        return FFields[m_lineNoField]->BeautifyStr();
    return StructText::FromUtf8(CurrentRecordBytes());
}

bool TStructRecord::IsUniqueKey()
{
    // One key field, or none, never makes a duplicate.
    if (FPrimary.size() <= 1)
        return true;
    const QString key = KeyOfCurrentRecord();
    if (FUniqueList.contains(key))
        return false;
    FUniqueList.insert(key);
    return true;
}

bool TStructRecord::CheckUnique()
{
    FDuplicateLines.clear();
    if (FPrimary.size() <= 1)
        return true;
    QSet<QString> seen;
    bool unique = true;
    First();
    while (!FEof) {
        const QString key = KeyOfCurrentRecord();
        if (seen.contains(key)) {
            unique = false;
            FDuplicateLines.append(CurrentLineReference());
        } else {
            seen.insert(key);
        }
        Next();
    }
    return unique;
}

bool TStructRecord::CheckAllRecordUnique(QStringList& currentIds, QStringList& duplicatedIds)
{
    if (FPrimary.size() <= 1)
        return true;
    const QString key = KeyOfCurrentRecord();
    if (StructText::Trim(key).isEmpty())
        return true;
    if (!currentIds.contains(key)) {
        currentIds.append(key);
        return true;
    }
    duplicatedIds.append(CurrentLineReference());
    return false;
}

bool TStructRecord::ExistErrorDataType()
{
    FMisMatchList.clear();
    First();
    while (!FEof) {
        AddMismatches();
        Next();
    }
    return !FMisMatchList.isEmpty();
}

QString TStructRecord::FieldNameAndData() const
{
    QString out = QStringLiteral("Record No:") + QString::number(FCursor) + u'\r';
    for (int i = 0; i < FFieldDefine.size() && i < FieldCount(); ++i)
        out += FFieldDefine.at(i).DefName + u':' + FFields[i]->AsString() + u'\r';
    return out;
}

QString TStructRecord::Render(std::initializer_list<int> parts) const
{
    QString out;
    for (int part : parts)
        out += part >= 0 ? FieldByIndex(part).AsString() : Spaces(-part);
    return out;
}

QString TStructRecord::AllRecords(const std::function<QString()>& renderRecord)
{
    QString out;
    First();
    while (!FEof) {
        out += renderRecord() + QStringLiteral("\r\n");
        Next();
    }
    return out;
}

// Renderer parts: a field index, or a negative number for that many spaces.
QString TStructRecord::FieldData001() const
{
    return Render({3, 0, 17, 18, 8, 10, 11, 12, 13, -3, 15, -12, 6, 9, 14, 16, 19, -87, 7, -1});
}

QString TStructRecord::FieldData050()
{
    return AllRecords([this] { return Render({4, 5, 6, -37}); });
}

QString TStructRecord::FieldData110()
{
    return AllRecords([this] { return Render({4, 5, 6, 9, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -1}); });
}

QString TStructRecord::FieldData130_1() const { return Render({-13, 3, -174}); }

QString TStructRecord::FieldData130_2()
{
    return AllRecords([this] {
        QString out = Render({3, 4, 5});
        out += u'0' + FieldByIndex(6).AsString().left(2) + QStringLiteral("0000");
        return out + Render({7, 8, -104});
    });
}

QString TStructRecord::FieldDataAB0()
{
    return AllRecords([this] { return Render({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -8}); });
}
