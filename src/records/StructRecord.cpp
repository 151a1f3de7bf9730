/*
 * Builds a record layout from definition lines, stores rows as UTF-8 bytes with a tag that says
 * how they are cut, and gives field values out of those bytes on demand. BuildFields makes the
 * fields, and data rows in the definition text go through AddGarbageData, the same path FetchData
 * uses for rows from outside. Adding a row or moving the cursor only calls ShowRecord, which
 * changes the shown index and a stamp; the cutting waits until a field is read and reaches
 * ShowFieldSlowly. Key checks, type checks and renderers read the fields of the record shown, so
 * the right record must be shown before they run. Fields must exist before ApplyUnique resolves
 * key names against them.
 */
#include "StructRecord.h"

#include "StructFile.h"
#include "services/AppError.h"
#include "services/Utf8Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// How a record's fields lie in its stored bytes.
enum TRecordTag : quint8 {
    // A "|"-delimited record stored as its line, cut when a field is read: the fields other than the line
    // number take the pieces between "|" in order, each with blanks after it up to the field's length when it
    // is shorter. The stored form of the record is every field one after the other.
    rtLine = 0,
    // The fields are the pieces at the stored ends, as they are.
    rtExact = 1,
    // No ends: the fields are cut from the record by the lengths of the layout.
    rtFixed = 2,
    // As rtLine, and the set's line number field is the record's word.
    rtNumberedLine = 3,
};

// Both of these tags keep the line without padding, so StoredForm has to add the blanks for them;
// bytes under the other tags are returned as stored.
bool IsLine(quint8 tag) { return tag == rtLine || tag == rtNumberedLine; }

// The field AppendLineNoField puts after the defined ones. Its length is not counted in
// FRecordLength.
const QString kLineNoField = QStringLiteral("FromLineNo");

QString Spaces(int count) { return QString(count, u' '); }

// A file that cannot be opened gives an empty list, just like an empty file; callers test for that
// and do not build fields from it.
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

// The first row asked about settles the answer, and later calls return it without looking at their
// bytes until PipeCheckPending is set again. A row must decode without error and hold at least
// three "|": "a|b|c|d" passes, "a|b|c" has two and does not.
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
    // FStructFile is a QPointer, so it is null when the file object went first and there is
    // nothing left to detach from.
    if (FStructFile)
        FStructFile->DelFeedBack(this);
    ReleaseRecords();
}

// The cached views of the shown record point into the store's bytes. Showing -1 raises the stamp,
// so no later read uses those views.
void TStructRecord::ReleaseRecords()
{
    m_store.Clear();
    ShowRecord(-1);
}

// Cuts nothing, which keeps moving and adding cheap. The raised stamp puts m_viewStamp and
// m_cutStamp out of date, so this must also run when the index stays the same but the store was
// replaced, as in KeepStoredForms.
void TStructRecord::ShowRecord(qsizetype index)
{
    m_shown = index;
    ++m_stamp; // every field reads its value again when it is next asked for
}

// Only prepares the view. PieceCount and NumberSize go back to -1 because m_line is reused from
// record to record, and the old pieces would otherwise be read against the new bytes. With 5
// fields, one of them the line number, Wanted is 4.
void TStructRecord::CutLine(qsizetype index, TLineView& view) const
{
    view.Bytes = m_store.View(index);
    const bool numbered = m_store.Tag(index) == rtNumberedLine && m_lineNoField >= 0 && m_lineNoField < FieldCount();
    view.NumberField = numbered ? m_lineNoField : -1;
    view.LineNo = numbered ? static_cast<qint32>(m_store.Word(index)) : 0;
    view.NumberSize = -1; // written when the field is read
    // The pieces in order, as many as there are fields to take them; fields beyond the pieces are empty. They
    // are cut when a field is read (see Field).
    view.Wanted = std::max<qsizetype>(FieldCount() - (numbered ? 1 : 0), 0);
    view.PieceCount = -1;
}

// The vector is kept between lines, so its memory is reused. PieceCount, not the vector's size,
// tells how many entries are valid: Piece gives an empty field from there on.
void TStructRecord::TLineView::CutPieces() const
{
    Pieces.resize(static_cast<std::size_t>(Wanted));
    PieceCount = Utf8Bytes::CutPieces(Bytes, '|', Pieces.data(), Wanted);
}

// With Wanted 4, "a|b|c|2024" holds three "|" and gives "2024". "a|b|c" is refused, because its
// last piece belongs to the third field and the fourth is empty.
bool TStructRecord::TLineView::LastPiece(QByteArrayView& piece) const
{
    // A line with as many pieces as the layout has fields ends with the last one: a walk that reads only that
    // field of every row (the data year) finds it from the end instead of cutting the line.
    if (Bytes.isEmpty() || Utf8Bytes::CountByte(Bytes, '|') != Wanted - 1)
        return false;
    qsizetype from = Bytes.size();
    while (from > 0 && Bytes[from - 1] != '|')
        --from;
    piece = Bytes.sliced(from);
    return true;
}

// Field indexes count the line number field and pieces do not, so an index after it moves down by
// one: with NumberField 2, field 3 is piece 2.
QByteArrayView TStructRecord::TLineView::Field(int index, qsizetype& units) const
{
    if (index == NumberField) {
        // The digits are made once per record in the view's own buffer, and the result points into
        // it, so it lasts only as long as the view stays on this record. A qint32 needs at most 11
        // characters, so 16 are enough.
        if (NumberSize < 0)
            NumberSize = std::to_chars(Number, Number + sizeof Number, LineNo).ptr - Number;
        units = NumberSize;
        return QByteArrayView(Number, NumberSize);
    }
    if (NumberField >= 0 && index > NumberField)
        --index;
    if (PieceCount < 0) {
        QByteArrayView last;
        // PieceCount stays -1 on this way out, so a walk that reads just this field never cuts a
        // line; the first read of another piece does.
        if (index == Wanted - 1 && LastPiece(last)) {
            units = Units(last, Utf8Bytes::IsAscii(last));
            return last;
        }
        CutPieces();
    }
    return Piece(index, units);
}

// Takes the reads the inline ShowField leaves over: the first of a record, those of the line
// number, and records not kept as a line. The cut by layout comes last and also serves an rtExact
// record whose ends no longer match the number of fields, as after a new layout was built.
void TStructRecord::ShowFieldSlowly(int index, TXField& field) const
{
    if (m_viewStamp != m_stamp) { // the first field read of this record
        // With no record to show, m_viewStamp is left out of date on purpose of the flow: the next
        // read makes this test again instead of using an old view.
        if (m_shown < 0 || m_shown >= m_store.Count()) {
            field.ResetField();
            return;
        }
        m_viewTag = m_store.Tag(m_shown);
        m_viewIsLine = IsLine(m_viewTag);
        if (m_viewIsLine) {
            CutLine(m_shown, m_line);
        } else {
            m_view = m_store.View(m_shown);
            m_viewEnds = m_store.Ends(m_shown);
        }
        m_viewStamp = m_stamp;
    }
    if (m_viewIsLine) {
        qsizetype units = 0;
        const QByteArrayView piece = m_line.Field(index, units);
        ShowLinePiece(piece, units, field);
        return;
    }
    if (m_viewTag == rtExact && m_viewEnds.size() == FieldCount()) {
        // Ends are offsets from the start of the record, so a field begins where the one before it
        // ends: with ends 3, 8, 10, field 1 takes bytes 3 to 7.
        const qsizetype from = index == 0 ? 0 : m_viewEnds[index - 1];
        const QByteArrayView piece = m_view.sliced(from, m_viewEnds[index] - from);
        field.ShowStoredBytes(piece);
        field.FAscii = Utf8Bytes::IsAscii(piece);
        return;
    }
    // CutByLayout cuts all fields at once. Its own stamp lets the other fields of the same record
    // reuse m_cut.
    if (m_cutStamp != m_stamp) {
        CutByLayout(StoredForm(m_shown));
        m_cutStamp = m_stamp;
    }
    field.SetAsBytes(m_cut[static_cast<std::size_t>(index)]);
}

// Padding counts UTF-16 code units, not bytes: two Chinese characters of 3 bytes each are 2 units,
// so a DataLen of 5 adds 3 blanks and the field takes 9 bytes. A piece longer than its field is
// kept whole, so positions cannot be worked out from the lengths; that is what ends is for. It is
// appended to, not cleared, and filled only for records kept as lines.
QByteArray TStructRecord::StoredForm(qsizetype index, std::vector<qsizetype>* ends) const
{
    if (!IsLine(m_store.Tag(index)))
        return m_store.View(index).toByteArray();
    // A view of its own, so asking for another record's form leaves m_line with the record shown.
    TLineView line;
    CutLine(index, line);
    QByteArray form;
    form.reserve(line.Bytes.size() + 16);
    for (int i = 0; i < FieldCount(); ++i) {
        qsizetype units = 0;
        const QByteArrayView piece = line.Field(i, units);
        form.append(piece);
        if (units < FFields[i]->DataLen())
            form.append(FFields[i]->DataLen() - units, ' ');
        if (ends)
            ends->push_back(form.size());
    }
    return form;
}

// Field lengths count UTF-16 code units. With lengths 3 and 4, the record "ABC12" gives "ABC" and
// "12": the last field present is cut short, not padded.
void TStructRecord::CutByLayout(const QByteArray& record) const
{
    // Stored records are always valid UTF-8 (they were either checked or encoded), so the fields can be cut
    // from the bytes by counting code units from the lead bytes; a cut inside a surrogate pair, or a length
    // that is not positive, leaves the record to the text reading.
    m_cut.assign(static_cast<std::size_t>(FieldCount()), QByteArray());
    // From this offset on a byte is a code unit, so the end of a field is a plain addition; only
    // fields that start earlier need UnitsEnd to count through the bytes.
    const qsizetype asciiFrom = Utf8Bytes::AsciiTailStart(record);
    const qsizetype size = record.size();
    qsizetype pos = 0;
    bool byText = false;
    for (int i = 0; i < FieldCount() && !byText; ++i) {
        const qsizetype length = FFields[i]->DataLen();
        if (length <= 0) {
            byText = true;
            break;
        }
        // The record is used up and this field stays empty. The loop still goes on, so that a
        // length that is not positive is found in the later fields too.
        if (pos >= size)
            continue;
        const qsizetype end =
            pos >= asciiFrom ? std::min(size, pos + length) : Utf8Bytes::UnitsEnd(record, pos, length);
        if (end < 0) {
            byText = true;
            break;
        }
        m_cut[static_cast<std::size_t>(i)] = record.mid(pos, end - pos);
        pos = end;
    }
    if (!byText)
        return;
    // The text reading starts again at the first field and replaces whatever was already cut from
    // the bytes.
    const QString text = StructText::FromUtf8(record);
    pos = 0;
    for (int i = 0; i < FieldCount(); ++i) {
        const qsizetype length = FFields[i]->DataLen();
        m_cut[static_cast<std::size_t>(i)] = pos < text.size() ? text.mid(pos, length).toUtf8() : QByteArray();
        pos += length;
    }
}

// Works with the lengths still in FFields, so it must run before they are cleared. Lines become
// rtExact records with their ends, the line number included as ordinary bytes; other records are
// copied with their tag and ends, so that every record keeps its index.
void TStructRecord::KeepStoredForms()
{
    // Records read with blanks up to the lengths of this layout are given those blanks before it changes.
    bool any = false;
    for (qsizetype i = 0; i < m_store.Count() && !any; ++i)
        any = IsLine(m_store.Tag(i));
    if (!any)
        return;
    TRecordStore kept;
    kept.Reserve(m_store.Count());
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < m_store.Count(); ++i) {
        ends.clear();
        if (IsLine(m_store.Tag(i))) {
            const QByteArray form = StoredForm(i, &ends);
            kept.Append(form, ends, rtExact);
            continue;
        }
        const TRecordStore::TEnds stored = m_store.Ends(i);
        for (qsizetype f = 0; f < stored.size(); ++f)
            ends.push_back(stored[f]);
        kept.Append(m_store.View(i), ends, m_store.Tag(i));
    }
    m_store = std::move(kept);
    // The views of the shown record pointed into the store just replaced; the same index with a
    // new stamp makes the fields read from the new one.
    ShowRecord(m_shown);
}

// Until m_loading is cleared, SetUnique and SetFieldFileName only keep their values. Keys are
// resolved after the fields are built, because ApplyUnique throws for a name that has no field.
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

// The old layout is dropped before the new name is checked, so a name that is no file leaves an
// active set inactive and without fields. Setting the same name again does not reread the file.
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

// The flag decides whether the rows after "*" are added, so the definition file is read and built
// again. The lines go straight to BuildFields, and FFieldDefText keeps what it had.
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

// KeepStoredForms comes first because it pads with the lengths of the fields cleared here. The
// records stay in the store. FPrimary holds indexes into FFields and goes with them, while
// FUniqueFields stays so that ApplyUnique can resolve it again.
void TStructRecord::ClearFieldList()
{
    KeepStoredForms();
    FFieldDefine.clear();
    FFields.clear();
    FMisMatchList.clear();
    FPrimary.clear();
    m_nameIndex.clear();
    m_foldedIndex.clear();
    m_lineNoField = -1;
}

// emplace does not replace an entry, so a repeated name keeps its first field. The exact map is
// given that same index: "ID" as field 0 and "id" as field 1 both lead to field 0, and field 1 is
// reached by index only.
void TStructRecord::AppendField(const TRecordDef& def)
{
    const int index = static_cast<int>(FFields.size());
    FFieldDefine.append(def);
    FFields.push_back(std::make_unique<TXField>(def, this));
    FFields.back()->Attach(&m_stamp, index);
    const QString folded = def.DefName.toCaseFolded();
    const int first = m_foldedIndex.emplace(folded, index).first->second;
    m_nameIndex.emplace(def.DefName, first);
}

// A line is a "#" comment, a "[name]", a "*" that starts the data rows, or a definition: "id,
// char,10,Key" gives ID, CHAR, 10 and "Key". Text from the property ends at its first empty line,
// a file does not. FActiveRecord is set at the very end, so an exception on the way leaves the set
// inactive.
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
        // Counted before comments and definitions are skipped, so a row's number is its place in
        // the whole text: after three definitions and the "*", the first row is 5.
        ++lineNo;
        if (dataSection) {
            if (line.isEmpty())
                continue; // a definition file may hold empty lines anywhere
            FMaintainData = true;
            if (!FLoadDataFromDFS)
                continue;
            // std::bad_alloc derives from std::exception, so its handler has to stand first to
            // pass it on unchanged instead of as a data error.
            try {
                AddGarbageData(lineNo, line.toUtf8(), pipe);
            } catch (const std::bad_alloc&) {
                throw;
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
            // Drops the first and the last character: "[AB]" gives "AB". The max keeps a lone "["
            // from asking for -1 characters, which mid takes as all that remain.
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
        // Text that is no integer and a value beyond 32 bits both become 0, so the one test below
        // refuses them together with zero and negative lengths.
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

// Runs at the "*" line and again at the end of BuildFields. The index test makes the second call
// do nothing, while a text without data rows gets its field from it.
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

// Each field ends with a carriage return alone, as in "ID:CHAR:10:Key" followed by it.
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

// Turns "ID; NAME" into field indexes and skips empty parts. FPrimayFields collects the remarks,
// not the names, for the duplicate message in FetchData. An unknown name throws out of FieldIndex
// and leaves FPrimayFields empty.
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

// The exact lookup spares folding the name. Both maps give the first field of a name (see
// AppendField), so the second lookup only admits other spellings.
int TStructRecord::FieldIndex(const QString& aName) const
{
    const auto exact = m_nameIndex.find(aName);
    if (exact != m_nameIndex.end())
        return exact->second;
    const auto folded = m_foldedIndex.find(aName.toCaseFolded());
    if (folded != m_foldedIndex.end())
        return folded->second;
    throw EAppError(QStringLiteral("找不到欄位名稱:%1").arg(aName));
}

// FFields owns the object, so the reference ends with the next ClearFieldList, which BuildFields
// also calls.
TXField& TStructRecord::FieldByName(const QString& aName) const { return *FFields[FieldIndex(aName)]; }

TXField& TStructRecord::FieldByIndex(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        throw EAppError(QStringLiteral("欄位索引值%1不符合").arg(Index));
    return *FFields[Index];
}

// The new link is in place before either file is called, so StructFile() already answers with the
// new file during those calls.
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

// A linked file brings its own check, so its decision on the form holds here too; BuildFields uses
// neither and passes a check of its own.
TPipeCheck& TStructRecord::DefaultPipeCheck() { return FStructFile ? FStructFile->m_pipe : m_pipe; }

void TStructRecord::FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData)
{
    FetchData(LineNo, CurrentRecordBytes, LeakedData, DefaultPipeCheck());
}

// A row is refused unless the handler sets accept; LeakedData is then left as the caller had it.
// The key is read through the fields, so the row must be added before the check, and a duplicate
// is already stored when the exception leaves.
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

// The handler runs first, so the form check and the cutting see the bytes it left. A delimited row
// is kept whole, while any other is cut to FRecordLength.
void TStructRecord::AddGarbageData(int LineNo, const QByteArray& CurrentRecord, TPipeCheck& pipe)
{
    // A copy only for a handler that may change the bytes.
    QByteArray changed;
    if (OnRecordBeforeAddRecord) {
        changed = CurrentRecord;
        OnRecordBeforeAddRecord(this, changed);
    }
    const QByteArray& bytes = OnRecordBeforeAddRecord ? changed : CurrentRecord;

    if (pipe.IsPipeDelimited(bytes)) {
        AddDelimitedBytes(LineNo, bytes, pipe.LinesValidUtf8);
        return;
    }

    QByteArray stored;
    // A result of -1 sends the row through text, which replaces what is not UTF-8. This keeps the
    // stored bytes valid, as CutByLayout relies on.
    if (const qsizetype cut = Utf8Cut(bytes, FRecordLength); cut >= 0) {
        stored = bytes.left(cut);
    } else {
        stored = StructText::FromUtf8(bytes).left(FRecordLength).toUtf8();
    }
    m_store.Append(stored, {}, rtFixed);
    FCount = static_cast<int>(m_store.Count());
    // With FMaintainData the cursor and the fields follow the added record; otherwise both go to
    // the first one.
    FCursor = FMaintainData ? FCount : 1;
    ShowRecord(FCursor - 1);
    try {
        if (FCheckFieldValue)
            AddMismatches();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // the record stays stored even when it cannot be cut
    }
}

void TStructRecord::AddDelimitedBytes(int LineNo, const QByteArray& line, bool knownValid)
{
    // The pieces are cut on the bytes, which gives the pieces of the text: "|" never occurs inside a UTF-8
    // sequence. Bytes that are not UTF-8 are taken as the text decodes them.
    QByteArray decoded;
    // Only the bytes before the ASCII tail can be invalid, so only they are checked. decoded stays
    // null when the line can be taken as it is, and the choice below tests for that.
    if (!knownValid) {
        const qsizetype asciiFrom = Utf8Bytes::AsciiTailStart(line);
        if (asciiFrom > 0 && !Utf8Bytes::IsValid(QByteArrayView(line).first(asciiFrom)))
            decoded = StructText::FromUtf8(line).toUtf8();
    }
    const QByteArray& bytes = decoded.isNull() ? line : decoded;

    // The line is kept as it is and cut when a field is read; the line number goes with it.
    const bool numbered = FAddReference && m_lineNoField >= 0 && m_lineNoField < FieldCount();
    // The number travels as the record's 32-bit word, and CutLine turns it back into a qint32 with
    // the same value.
    m_store.Append(bytes, {}, numbered ? rtNumberedLine : rtLine, numbered ? static_cast<quint32>(LineNo) : 0);
    FCount = static_cast<int>(m_store.Count());
    // The fields show the added record although the cursor goes to 1, so the key check in
    // FetchData reads the new row.
    ShowRecord(m_store.Count() - 1);
    FCursor = 1;
}

// For 4 units "ABCDEF" is cut at byte 4; for 1 unit, two characters of 3 bytes each are cut at
// byte 3.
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

// The cursor counts from 1 and the store from 0. A cursor outside the records leaves the fields as
// they are.
void TStructRecord::ShowCursorRecord()
{
    if (FCursor >= 1 && FCursor <= m_store.Count())
        ShowRecord(FCursor - 1);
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

// The layout and the key fields stay. FCursor keeps its value too; the range tests in
// ShowCursorRecord and CurrentRecordBytes cover a cursor beyond the emptied store.
void TStructRecord::Clear()
{
    ReleaseRecords();
    FMisMatchList.clear();
    FCount = 0;
    FUniqueList.clear();
}

// Goes by the cursor, not by the record shown; after a delimited add these can be different
// records.
QByteArray TStructRecord::CurrentRecordBytes() const
{
    if (!FActiveRecord || FCursor < 1 || FCursor > m_store.Count())
        return {};
    return StoredForm(FCursor - 1);
}

void TStructRecord::RequireActive() const
{
    if (!FActiveRecord)
        throw EAppError(QStringLiteral("尚未開啟%1記錄資料").arg(FFileName));
}

// Throws on an inactive set, where Next and Prior just return. An empty set raises both flags, so
// a loop on FEof does not start. The scroll handler runs before the flags change and still sees
// the old ones.
void TStructRecord::First()
{
    RequireActive();
    if (FCount > 0) {
        FCursor = 1;
        ShowCursorRecord();
        if (OnRecordScrollBytes)
            OnRecordScrollBytes(this, CurrentRecordBytes());
        FEof = false;
    }
    FBof = true;
    if (FCount == 0)
        FEof = true;
}

// FEof rises only on a call made from the last record, and the cursor stays there. With 3 records
// the third Next after First raises it, so a loop of work and Next until FEof visits each record
// once.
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
        ShowCursorRecord();
        if (OnRecordScrollBytes)
            OnRecordScrollBytes(this, CurrentRecordBytes());
    }
    FBof = FCount == 1;
}

// FBof rises only on a call made from the first record. The min brings a cursor beyond the count
// back to the last record.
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
    ShowCursorRecord();
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, CurrentRecordBytes());
    FEof = FCount == 1;
}

// Raises FEof at once, unlike Next, which needs one more call after reaching the last record.
void TStructRecord::Last()
{
    RequireActive();
    if (FCount == 0) {
        FBof = FEof = true;
        return;
    }
    FCursor = FCount;
    ShowCursorRecord();
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, CurrentRecordBytes());
    FEof = true;
    FBof = false;
}

// AppendField gives the slice field objects bound to its own stamp, so reading them does not
// disturb this set. m_loading is cleared directly because Loaded() would build the layout from the
// text again and add its data rows. The cursor starts at 0, so call First before reading fields.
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

    slice->m_store = m_store.Slice(first, count);
    slice->FCount = static_cast<int>(slice->m_store.Count());
    return slice;
}

void TStructRecord::ReserveRecords(int count) { m_store.Reserve(count); }

void TStructRecord::TakeRecords(TStructRecord& piece)
{
    if (piece.m_store.Count() == 0)
        return;
    m_store.Take(piece.m_store);
    FMisMatchList.append(piece.FMisMatchList);
    FUniqueList.unite(piece.FUniqueList);
    FCount = static_cast<int>(m_store.Count());
    // The store was already taken; this also resets the piece's count, lists and shown record.
    piece.Clear();
    // A delimited add leaves the cursor on the first record and the fields on the added one.
    ShowRecord(m_store.Count() - 1);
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

// Keys are remembered from call to call, so asking twice about the same record reports a duplicate
// the second time, until Clear empties the list.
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

// Keeps its keys in a local set, apart from FUniqueList. For keys A, B, A only the third record is
// listed. The walk moves the cursor to the last record and runs the scroll handler.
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

// The caller holds the keys seen, so the same lists can span several record sets. A blank key
// counts as unique and is not remembered.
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

// Starts the list afresh and walks all records, leaving the cursor on the last; true means that
// mismatches were found.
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

// 0 is the first field, not zero spaces. An index beyond the layout throws from FieldByIndex, so
// FieldData001, which goes up to 19, needs at least 20 fields.
QString TStructRecord::Render(std::initializer_list<int> parts) const
{
    QString out;
    for (int part : parts)
        out += part >= 0 ? FieldByIndex(part).AsString() : Spaces(-part);
    return out;
}

// renderRecord reads the fields, so it is called after each move. Every record ends with CR LF,
// and an empty set gives an empty string.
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
        // Field 6 gives only its first two characters, set between fixed zeros: "0512" becomes
        // "0050000".
        out += u'0' + FieldByIndex(6).AsString().left(2) + QStringLiteral("0000");
        return out + Render({7, 8, -104});
    });
}

QString TStructRecord::FieldDataAB0()
{
    return AllRecords([this] { return Render({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -8}); });
}
