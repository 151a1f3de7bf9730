#pragma once
// Field definitions and typed fields of the record engine. A TXField holds one field's current value
// as UTF-8 bytes; its length counts UTF-16 code units of the decoded text, so a Chinese character
// takes one position whatever its width in the file.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class TStructRecord;

// One field definition, as read from a definition line "name,type,length,remark".
struct TRecordDef
{
    QString DefName; // trimmed, upper case
    QString DefType; // trimmed, upper case; unknown words are kept and treated as strings
    qint32 DefLength = 0;
    QString DefRemark; // everything after the third comma, untouched
};

enum TXFDataType { dtString, dtNumber, dtDate };

// Maps a type word ("STRING", "NUMBER", "DATE", anything else) to its data type.
TXFDataType DataTypeFromWord(const QString& typeWord);

class TXField
{
public:
    TXField(const TRecordDef& recordDef, TStructRecord* owner);

    const QString& FieldName() const { return FFieldName; }
    TXFDataType FieldDataType() const { return FDataType; }
    qint32 DataLen() const { return FLength; }
    const QString& DataRemark() const { return FRemark; }
    TStructRecord* Owner() const { return FOwner; }

    const QByteArray& AsBytes() const
    {
        Sync();
        if (FShowsStored)
            TakeStoredBytes();
        return FDataBytes;
    }
    // The value as bytes followed by `pad` blanks that are not there, without copying them out of a stored
    // record: judging a value needs neither the copy nor the blanks. `ascii` is IsAsciiValue().
    struct TPaddedView
    {
        QByteArrayView bytes;
        qsizetype pad = 0;
        bool ascii = true;
    };
    TPaddedView PaddedView() const
    {
        Sync();
        if (FAscii < 0)
            JudgeAscii();
        return FShowsStored ? TPaddedView{Stored(), FStoredPad, FAscii > 0} : TPaddedView{FDataBytes, 0, FAscii > 0};
    }
    void SetAsBytes(const QByteArray& bytes)
    {
        MarkRead();
        FShowsStored = false;
        FDataBytes = bytes;
    }
    // Sets the value to bytes that stay where they are, followed by padSpaces spaces: walking a record set
    // points every field at its piece of the record, and only a field whose bytes are asked for as a
    // QByteArray gets a copy. The owner keeps the bytes alive and resets the field before it frees them.
    void ShowStoredBytes(QByteArrayView bytes, qsizetype padSpaces = 0)
    {
        MarkRead();
        FStoredData = bytes.data();
        FStoredSize = bytes.size();
        FStoredPad = padSpaces;
        FShowsStored = true;
    }

    // Whether the value's bytes are all ASCII; judged once per value.
    bool IsAsciiValue() const
    {
        Sync();
        if (FAscii < 0)
            JudgeAscii();
        return FAscii > 0;
    }

    // Decoded and padded on the right with spaces to DataLen; a longer value comes back whole.
    QString AsString() const;
    // AsString().compare(other), without building the text when the value is ASCII.
    int CompareAsString(QStringView other) const;
    void SetAsString(const QString& text)
    {
        MarkRead();
        FShowsStored = false;
        FDataBytes = text.toUtf8();
    }

    // Numbers greater than zero come back padded with "0" on the left; anything else as stored.
    QString Text() const;
    // The decoded value without trailing blanks and control characters.
    QString BeautifyStr() const;

    // Leading digits of the trimmed value (with an optional sign); 0 when there are none. Never throws.
    qint64 AsNumber() const;
    void SetAsNumber(qint64 value);
    // The trimmed value as a number in the system's number format; 0 when it is not one.
    float AsFloat() const;
    void SetAsFloat(float value);

    bool ValueMatchDataType() const;
    void FillFieldWithChar(QChar ch);
    void ResetField()
    {
        MarkRead();
        FShowsStored = false;
        FDataBytes.clear();
    }

private:
    friend class TStructRecord;
    void TakeStoredBytes() const;
    void JudgeAscii() const;
    // A field of a record set takes its value from the record shown when it is first read after the set
    // showed another one (the set's stamp changed); a value set on the field counts until then.
    void Sync() const
    {
        if (FStamp != *FOwnerStamp)
            Refresh();
    }
    void Refresh() const;
    void MarkRead() const
    {
        FAscii = -1;
        FStamp = *FOwnerStamp;
    }
    void Attach(const quint64* ownerStamp, int index)
    {
        FOwnerStamp = ownerStamp;
        FIndex = index;
        MarkRead();
    }

    mutable QByteArray FDataBytes;
    // The value while FShowsStored, before its padding. Kept as two words: a view written as two words and read
    // back at once as one wide word right after a refresh stalls the read.
    const char* FStoredData = nullptr;
    qsizetype FStoredSize = 0;
    qsizetype FStoredPad = 0; // spaces after the stored bytes
    QByteArrayView Stored() const { return QByteArrayView(FStoredData, FStoredSize); }
    mutable bool FShowsStored = false;
    TXFDataType FDataType;
    QString FFieldName;
    qint32 FLength;
    TStructRecord* FOwner;
    QString FRemark;
    // The set's stamp, for a field of a record set; any other field's never changes, so it never reads again.
    static constexpr quint64 kNoSetStamp = 0;
    const quint64* FOwnerStamp = &kNoSetStamp;
    mutable quint64 FStamp = 0;
    int FIndex = -1;
    mutable qint8 FAscii = -1; // whether the value is ASCII; -1: not judged yet
};

namespace StructText {
// UTF-8 to text; unlike QString::fromUtf8 an initial byte order mark is kept as U+FEFF.
QString FromUtf8(const QByteArray& bytes);
// Removes characters 0 to 32 at both ends.
QString Trim(QStringView text);
QString TrimRight(QStringView text);
// Whole-text integer conversion: leading spaces and a sign are allowed, nothing after the digits.
bool ToInteger(QStringView text, qint64& value);
} // namespace StructText
