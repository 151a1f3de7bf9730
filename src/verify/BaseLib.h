#pragma once
// The error collection: one finding per entry (decorated code, message, detail lines), filed by the
// schedule rules and imported by the verification run; the lookups into the error table go with it.
#include <QList>
#include <QString>
#include <QStringList>

class TStructRecord;

struct TErrMsgData
{
    QString Err_ID;  // " 《AD06》 "
    QString Err_Msg; // the code's message, wrapped by WrapErrorText when added
    QString Err_Dtl; // detail lines, CR LF separated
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
    void Add(const QString& ID, const QString& Msg, const QString& Dtl);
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
