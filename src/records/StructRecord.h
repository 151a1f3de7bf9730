#pragma once
// A record set: the layout built from a field-definition text, its typed fields, and every record
// it took, stored as UTF-8 bytes. Fed by a linked record file or by the data rows of its own text. The fields
// show the record under the cursor; each field is cut from it only when it is read.
#include "PipeCheck.h"
#include "RecordStore.h"
#include "XField.h"
#include "services/Utf8Bytes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

class TStructFile;

using TRecordFetchBytesEvent =
    std::function<void(QObject* Sender, int LineNo, const QByteArray& CurrentRecord, bool& AcceptData)>;
using TRecordBeforeAddRecordEvent = std::function<void(QObject* Sender, QByteArray& CurrentRecord)>;
using TRecordScrollBytesEvent = std::function<void(QObject* Sender, const QByteArray& CurrentRecord)>;

class TStructRecord : public QObject
{
public:
    // A new record set is loading: set its properties, then call Loaded() to build the fields.
    explicit TStructRecord(QObject* parent = nullptr);
    ~TStructRecord() override;

    // End of loading: builds the fields from FieldDefineText (when it has lines) and reads Unique.
    void Loaded();
    bool IsLoading() const { return m_loading; }

    // Events
    TRecordFetchBytesEvent OnRecordFetchBytes;
    TRecordBeforeAddRecordEvent OnRecordBeforeAddRecord;
    TRecordScrollBytesEvent OnRecordScrollBytes;

    // Definitions
    const QStringList& FieldDefineText() const { return FFieldDefText; }
    void SetFieldDefineText(const QStringList& lines);
    const QString& FieldFileName() const { return FFileName; }
    void SetFieldFileName(const QString& fileName);
    bool LoadDataFromDFS() const { return FLoadDataFromDFS; }
    void SetLoadDataFromDFS(bool value);
    bool AddReferenceLineNo() const { return FAddReference; }
    void SetAddReferenceLineNo(bool value) { FAddReference = value; }
    const QList<TRecordDef>& FieldDefine() const { return FFieldDefine; }
    TRecordDef GetFieldDefine(int Index) const;
    QString GetFieldNameByIndex(int Index) const;
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const QString& RecordName() const { return FFieldId; }
    int RecordLength() const { return FRecordLength; }
    QString ListAllField() const;
    void ClearFieldList();

    // Settings
    bool CheckFieldValue() const { return FCheckFieldValue; }
    void SetCheckFieldValue(bool value) { FCheckFieldValue = value; }
    bool FetchUniqueError() const { return FFetchUniqueError; }
    void SetFetchUniqueError(bool value) { FFetchUniqueError = value; }
    bool MaintainData() const { return FMaintainData; }
    void SetMaintainData(bool value) { FMaintainData = value; }
    const QString& Unique() const { return FUniqueFields; }
    void SetUnique(const QString& keyFields);
    TStructFile* StructFile() const { return FStructFile.data(); }
    void SetStructFile(TStructFile* file);

    // Records
    void FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData);
    void AddGarbageData(int LineNo, const QByteArray& CurrentRecord);
    void Clear();
    QByteArray CurrentRecordBytes() const;
    int Count() const { return FCount; }
    int RecNo() const { return FCursor; }
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool ActiveRecord() const { return FActiveRecord; }

    // Navigation
    void First();
    void Next();
    void Prior();
    void Last();

    // A set of its own over records [first, first + count) of this one (0-based; clamped to the records):
    // the same layout, no record file, no key check. It shares the stored bytes, so slices of a set that is
    // not changed meanwhile can be walked on other threads.
    std::unique_ptr<TStructRecord> Slice(int first, int count) const;
    // Appends the records of a set of the same layout that a piece of the same "|"-delimited file was loaded
    // into, and leaves that set empty; the fields then show the last record, as after adding it.
    void TakeRecords(TStructRecord& piece);
    // Room for this many records in all, so that joining pieces does not grow the list step by step.
    void ReserveRecords(int count);
    // About this many bytes of records are coming (a piece of a file being loaded), so that they are
    // stored in large blocks from the first one.
    void ExpectRecordBytes(qint64 bytes) { m_store.ExpectBytes(bytes); }
    // No more records are coming for now: the storage is cut to what the records take.
    void FitRecords() { m_store.Fit(); }

    // Fields
    TXField& FieldByName(const QString& aName) const;
    TXField& FieldByIndex(int Index) const;

    // Whole-set checks
    bool IsUniqueKey();
    bool CheckUnique();
    bool CheckAllRecordUnique(QStringList& currentIds, QStringList& duplicatedIds);
    const QStringList& DuplicateLines() const { return FDuplicateLines; }
    bool ExistErrorDataType();
    bool MismatchValueExists() const { return !FMisMatchList.isEmpty(); }
    const QStringList& GetErrorDataList() const { return FMisMatchList; }

    // Renderers
    QString FieldNameAndData() const;
    QString FieldData001() const;
    QString FieldData050();
    QString FieldData110();
    QString FieldData130_1() const;
    QString FieldData130_2();
    QString FieldDataAB0();

private:
    friend class TStructFile;

    void FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData, TPipeCheck& pipe);
    void AddGarbageData(int LineNo, const QByteArray& CurrentRecord, TPipeCheck& pipe);
    TPipeCheck& DefaultPipeCheck();
    void BuildFields(const QStringList& lines, bool fromFile);
    void AppendField(const TRecordDef& def);
    void AppendLineNoField();
    void ApplyUnique();
    void AddDelimitedBytes(int LineNo, const QByteArray& line, bool knownValid);
    // Bytes of the first `units` UTF-16 code units, or -1 when they cannot be cut from the bytes alone.
    static qsizetype Utf8Cut(QByteArrayView bytes, qsizetype units);
    void AddMismatches();
    int FieldIndex(const QString& aName) const;
    QString KeyOfCurrentRecord() const;
    QString CurrentLineReference() const;
    QString Render(std::initializer_list<int> parts) const;
    QString AllRecords(const std::function<QString()>& renderRecord);
    void RequireActive() const;
    void ReleaseRecords();
    // The fields show stored record `index` (0-based; -1: none) from now on.
    void ShowRecord(qsizetype index);
    void ShowCursorRecord();
    // Gives field `index` the value it has in the record shown; called by the field when it is read.
    friend class TXField;
    // Most reads are of a line already cut, into a piece that is not the line number: that way is inline.
    void ShowField(int index, TXField& field) const
    {
        if (m_viewStamp == m_stamp && m_viewIsLine && m_line.PieceCount >= 0 && index != m_line.NumberField) {
            qsizetype units = 0;
            const QByteArrayView piece =
                m_line.Piece(index - (m_line.NumberField >= 0 && index > m_line.NumberField), units);
            ShowLinePiece(piece, units, field);
            return;
        }
        ShowFieldSlowly(index, field);
    }
    void ShowFieldSlowly(int index, TXField& field) const;
    static void ShowLinePiece(QByteArrayView piece, qsizetype units, TXField& field)
    {
        field.ShowStoredBytes(piece, std::max<qsizetype>(field.DataLen() - units, 0));
        field.FAscii = units == piece.size(); // stored lines are UTF-8, where only ASCII has a unit per byte
    }
    // A record kept as its line, cut into the pieces of this layout's fields.
    struct TLineView
    {
        QByteArrayView Bytes;
        qsizetype Wanted = 0; // pieces for the fields other than the line number
        mutable std::vector<Utf8Bytes::TPiece> Pieces;
        mutable qsizetype PieceCount = -1; // -1: not cut yet
        int NumberField = -1;              // the line number field, when the record has one
        qint32 LineNo = 0;
        mutable char Number[16] = {}; // its text, once it is read
        mutable qsizetype NumberSize = -1;
        // Field `index`'s bytes before any padding, with their UTF-16 code units.
        QByteArrayView Field(int index, qsizetype& units) const;
        // Piece `index` of a line that is cut.
        QByteArrayView Piece(qsizetype index, qsizetype& units) const
        {
            if (index >= PieceCount) {
                units = 0;
                return QByteArrayView();
            }
            const Utf8Bytes::TPiece& piece = Pieces[static_cast<std::size_t>(index)];
            const QByteArrayView bytes(Bytes.data() + piece.From, piece.Size);
            units = Units(bytes, piece.Ascii);
            return bytes;
        }
        static qsizetype Units(QByteArrayView bytes, bool ascii)
        {
            return ascii ? bytes.size() : Utf8Bytes::Utf16Length(bytes);
        }
        void CutPieces() const;
        // The last of the Wanted pieces, when the line has just that many.
        bool LastPiece(QByteArrayView& piece) const;
    };
    void CutLine(qsizetype index, TLineView& view) const;
    // The record as one run of bytes: its fields one after the other; with ends, where each field ends.
    QByteArray StoredForm(qsizetype index, std::vector<qsizetype>* ends = nullptr) const;
    // Fills m_cut with the fields of `record` cut by the lengths of the layout.
    void CutByLayout(const QByteArray& record) const;
    // Before the layout changes: records whose blanks come from the layout are stored with them.
    void KeepStoredForms();

    bool m_loading = true;
    bool FActiveRecord = false;
    bool FAddReference = true;
    bool FBof = false;
    bool FEof = false;
    bool FCheckFieldValue = false;
    int FCount = 0;
    int FCursor = 0;
    QStringList FDuplicateLines;
    bool FFetchUniqueError = false;
    QList<TRecordDef> FFieldDefine;
    QStringList FFieldDefText;
    QString FFieldId;
    std::vector<std::unique_ptr<TXField>> FFields;
    QString FFileName;
    bool FLoadDataFromDFS = true;
    bool FMaintainData = true;
    QStringList FMisMatchList;
    QList<int> FPrimary; // key fields as indexes into FFields
    QString FPrimayFields;
    int FRecordLength = 0;
    QPointer<TStructFile> FStructFile;
    QString FUniqueFields;
    QSet<QString> FUniqueList;

    int m_lineNoField = -1; // index of FromLineNo while it exists
    // Standard maps: Qt 6.4's hash ends the program when it runs out of memory while it inserts.
    std::unordered_map<QString, int> m_nameIndex;   // field name as defined -> first field of that name, any case
    std::unordered_map<QString, int> m_foldedIndex; // case-folded name -> first field
    TPipeCheck m_pipe;                              // used when the set is fed without a record file
    TRecordStore m_store;
    qsizetype m_shown = -1; // the record the fields show
    quint64 m_stamp = 0;    // changes whenever the fields are to read the record shown again
    // The fields of the record shown when they cannot be taken at its ends.
    mutable std::vector<QByteArray> m_cut;
    mutable quint64 m_cutStamp = ~quint64(0);
    // Where the record shown lies in the store, once a field of it was read.
    mutable quint8 m_viewTag = 0;
    mutable bool m_viewIsLine = false;
    mutable TLineView m_line;      // a record kept as its line
    mutable QByteArrayView m_view; // any other record
    mutable TRecordStore::TEnds m_viewEnds;
    mutable quint64 m_viewStamp = ~quint64(0);
};
