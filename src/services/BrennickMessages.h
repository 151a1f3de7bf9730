#pragma once
// The keyed message table: items of an ID and text lines, an upper-cased ID index, lookup with
// %-style argument insertion, forwarding to another table, and the CSV form of the table file.
#include "services/CSVParser.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TMessageItems;

class TMessageItem
{
public:
    QString MsgID() const { return m_id; }
    // Trims and upper-cases; refuses an ID the collection already holds.
    void SetMsgID(const QString& id);
    QStringList MsgText;

    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void SetText(const QString& text);
    QString Text() const; // lines joined by CR LF

private:
    friend class TMessageItems;
    explicit TMessageItem(TMessageItems* owner) : m_owner(owner) {}
    TMessageItems* m_owner;
    QString m_id;
};

class TMessageItems
{
public:
    TMessageItems() = default;
    TMessageItems(const TMessageItems&) = delete;
    TMessageItems& operator=(const TMessageItems&) = delete;

    int Count() const { return int(m_items.size()); }
    TMessageItem& Items(int index) { return *m_items.at(size_t(index)); }
    const TMessageItem& Items(int index) const { return *m_items.at(size_t(index)); }
    TMessageItem& Add();
    // Appends an item with the trimmed ID (case kept) and the text split into lines.
    TMessageItem& AddItem(const QString& id, const QString& text);
    void Delete(int index);
    void Clear();
    // The item indexed under the trimmed, upper-cased ID; the first one when several share it.
    TMessageItem* Find(const QString& id) const;

private:
    friend class TMessageItem;
    void Changed();
    std::vector<std::unique_ptr<TMessageItem>> m_items;
    QHash<QString, TMessageItem*> m_index;
};

class TMessagesManager
{
public:
    using TGetMsgEvent = std::function<void(TMessagesManager& sender, const QString& msgId, const QString& rawText,
                                            const QStringList& args, QString& result)>;

    TMessagesManager() = default;
    virtual ~TMessagesManager() = default;
    TMessagesManager(const TMessagesManager&) = delete;
    TMessagesManager& operator=(const TMessagesManager&) = delete;

    TMessageItems& MsgItems() { return m_items; }
    const TMessageItems& MsgItems() const { return m_items; }
    TMessagesManager* MsgForward() const { return m_forward; }
    // Refuses a manager whose forward chain leads back here.
    virtual void SetMsgForward(TMessagesManager* forward);
    bool RaiseExceptionIfNotFound = false;
    QStringList Description;
    TGetMsgEvent OnGetMsg;

    virtual void Clear();
    // Adds or replaces messages from a message-table file; false when it cannot be read.
    virtual bool LoadFromCSVFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Utf8);
    bool LoadFromNewCSVFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Utf8);
    // Writes all messages; raises EAppError when the file cannot be written.
    virtual void SaveToCSVFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Utf8,
                               bool writeBom = false) const;

    QString GetMsg(const QString& id) const;
    QString GetMsg(const QString& id, const QStringList& args) const;
    QString GetMsgText(const QString& id) const;
    void SetMsgText(const QString& id, const QString& text);
    const QStringList* GetMsgStrings(const QString& id) const;

private:
    QString Lookup(const QString& id, const QStringList* args) const;
    void Store(const QString& id, const QString& text);
    TMessageItems m_items;
    TMessagesManager* m_forward = nullptr;
};

// Inserts the arguments by the %-format rules: %s (and %d, %u, %x as text), %% , an index "%1:s",
// a width and "-" for left alignment, a precision that cuts a text. A specifier without an argument
// is kept as written.
QString FormatMessage(const QString& format, const QStringList& args);
