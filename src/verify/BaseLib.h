#pragma once
// The error collection: one finding per entry (decorated code, message, detail lines), filed by the
// schedule rules and imported by the verification run; the lookups into the error table go with it.
#include <QList>
#include <QString>
#include <QStringList>

class TStructRecord;

// One line of a finding's detail that the rule names: the file's line (-1 for the whole filing), the field as
// the line names it (empty when none) and where the line's own words lie within Err_Dtl; FieldId is the
// field's name in the record layout ("A_00"), so that the record can be shown with that field marked.
struct TErrOccurrence
{
    qint64 Line = -1;
    QString Field;
    qsizetype TextAt = 0;
    qsizetype TextLength = 0;
    QString FieldId = {};
};

struct TErrMsgData
{
    QString Err_ID;                        // " 《AD06》 "
    QString Err_Msg;                       // the code's message, wrapped by WrapErrorText when added
    QString Err_Dtl;                       // detail lines, CR LF separated
    QString Err_Text;                      // the message as it was given first, before any wrapping
    QList<TErrOccurrence> Err_Occurrences; // in the order of the detail lines

    // The words of an occurrence, as they stand in the detail.
    QStringView OccurrenceText(const TErrOccurrence& occurrence) const
    {
        return QStringView(Err_Dtl).mid(occurrence.TextAt, occurrence.TextLength);
    }
};

class TError
{
public:
    // errorTable is the data module's error table (not owned); null reads as a table without rows.
    explicit TError(TStructRecord* errorTable);
    ~TError();
    TError(const TError&) = delete;
    TError& operator=(const TError&) = delete;

    void Clear();
    void Add(const QString& ID, const QString& Msg, const QString& Dtl, QList<TErrOccurrence> Occurrences = {});
    // Copies the entries whose code the table marks "Y"; the others only leave their code behind.
    void InportError(const TError& Errors);
    TError& ExportError() { return *this; }

    int Count() const { return static_cast<int>(FList.size()); }
    QString ComposeErrorStr() const;
    bool FatalError() const { return FFatalError; }
    bool CanDuplicate() const { return FCanDuplicate; }
    void SetCanDuplicate(bool value) { FCanDuplicate = value; }
    const QStringList& ErrorListY() const { return FErrorListY; }
    const QStringList& ErrorListN() const { return FErrorListN; }
    void setErrorListY(const QString& Value) { FErrorListY.append(Value); }
    void setErrorListN(const QString& Value) { FErrorListN.append(Value); }

    // Raises EAppError "陣列中不存在的引數<index>" for an index that holds no entry.
    TErrMsgData GetErrorMsg(int index) const;

    // The plain code between " 《" and "》" of a decorated ID.
    static QString GetStringId(const QString& str);

    bool IsFatalErrorCode(const QString& code) const;
    // The message of the code's row; empty (after the box "找不錯誤代碼") when the code is unknown.
    QString ErrorCodeText(const QString& code) const;

    TStructRecord* ErrorTable() const { return m_errorTable; }

private:
    void SetErrorMsg(int index, const TErrMsgData& data);
    bool HasErrorId(const QString& ID) const;
    // Moves the table to the first row whose code equals `code`; false when there is none.
    bool LocateCode(const QString& code) const;

    QList<TErrMsgData> FList;
    bool FCanDuplicate = true;
    bool FFatalError = false;
    QStringList FErrorListY;
    QStringList FErrorListN;
    TStructRecord* m_errorTable;
};

// Cuts a text longer than `width` characters into pieces of `width` (never between the two halves of
// a surrogate pair): the first piece ends with CR, every later one is indented by 13 spaces and ends
// with CR. A text that fits (or width 0) comes back unchanged.
QString WrapErrorText(const QString& text, int width);
