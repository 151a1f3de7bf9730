#pragma once
// The comma-separated reader of the message table: quoted fields may hold commas and line breaks,
// an apostrophe is read as a double quote. Also the text encodings of the settings readers.
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

// Encodings of the settings texts; Ansi is the system code page (950).
enum class TTextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Decodes the bytes, skipping a leading byte order mark of the encoding.
QString DecodeSettingsText(const QByteArray& bytes, TTextEncoding encoding);
// Encodes the text, with a byte order mark when asked (none exists for Ansi).
QByteArray EncodeSettingsText(const QString& text, TTextEncoding encoding, bool writeBom);

class TCSVParser
{
public:
    static constexpr int kMaxColumns = 1024; // further columns of a row are dropped

    class TLine
    {
    public:
        int Count() const { return int(m_columns.size()); }
        QString GetColumn(int index) const { return m_columns.value(index); }
        const QStringList& Columns() const { return m_columns; }

    private:
        friend class TCSVParser;
        QStringList m_columns;
    };

    // False when the file cannot be read.
    bool LoadFromFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Ansi);
    void LoadFromStream(QIODevice& stream, TTextEncoding encoding = TTextEncoding::Ansi);
    void Parse(const QString& text);
    void Clear() { m_lines.clear(); }
    int Count() const { return int(m_lines.size()); }
    const TLine& GetLine(int index) const { return m_lines.at(index); }

private:
    QList<TLine> m_lines;
};
