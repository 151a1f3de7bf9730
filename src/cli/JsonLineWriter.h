#pragma once
// Writes one JSON value as compact text in pieces to a sink, so that a report of many megabytes is never
// held whole a second time. Strings are escaped as QJsonDocument's compact form escapes them.
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

class TJsonLineWriter
{
public:
    // `sink` gets the text in pieces of some ten thousand characters, never splitting a surrogate pair.
    explicit TJsonLineWriter(std::function<void(const QString&)> sink);
    ~TJsonLineWriter();
    TJsonLineWriter(const TJsonLineWriter&) = delete;
    TJsonLineWriter& operator=(const TJsonLineWriter&) = delete;

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(QStringView key);
    void String(QStringView text);
    void Int(qint64 value);
    void Bool(bool value);
    void Null();
    // Shorthands for a member.
    void Member(QStringView key, QStringView text)
    {
        Key(key);
        String(text);
    }
    void Member(QStringView key, qint64 value)
    {
        Key(key);
        Int(value);
    }
    void NullMember(QStringView key)
    {
        Key(key);
        Null();
    }
    // Sends what is buffered.
    void Flush();

private:
    void BeforeValue();
    void Quote(QStringView text);
    void Put(QChar c);
    void Put(QStringView text);

    std::function<void(const QString&)> m_sink;
    QString m_buffer;
    std::vector<bool> m_first; // per open container: nothing written in it yet
    bool m_afterKey = false;
};
