#pragma once
// The plain comma-separated reader of the tax-office table: no quoting, pieces trimmed, blank lines
// skipped, a trailing separator adds no empty field.
#include "services/CSVParser.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TCSVNewParser
{
public:
    // Nothing happens when the file is missing.
    void loadFromFile(const QString& fileName, TTextEncoding encoding = TTextEncoding::Utf8, QChar separator = u',');
    // Splits the lines of a text the same way (the rows are replaced).
    void loadFromText(const QString& text, QChar separator = u',');
    int RowCount() const { return int(m_rows.size()); }
    // A row index past the end gives no row and a column count of -1.
    std::optional<QStringList> Row(int index) const;
    int ColCount(int index) const;
    const QList<QStringList>& Rows() const { return m_rows; }
    // A field that holds exactly two double quotes becomes the text between them.
    void removeAllDoubleQuote();

    static QStringList SplitLine(const QString& line, QChar separator);

private:
    QList<QStringList> m_rows;
};
