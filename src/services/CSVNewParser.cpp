/*
 * Turns separator-delimited text into rows of trimmed fields. loadFromFile decodes the file and
 * hands it to loadFromText, which breaks it into lines and sends the nonblank ones through
 * SplitLine. Quotes play no part in splitting; removeAllDoubleQuote is a separate pass over the
 * stored rows.
 */
#include "CSVNewParser.h"

#include "services/VerifyLIB.h"

#include <QFile>
#include <QRegularExpression>

QStringList TCSVNewParser::SplitLine(const QString& line, QChar separator)
{
    QStringList fields;
    QString rest = line;
    // The loop ends on a blank remainder: "a,b," gives two fields, while "a,,b" keeps its empty
    // middle one.
    while (!IsBlankText(rest)) {
        const qsizetype at = rest.indexOf(separator);
        if (at < 0) {
            fields.append(DelphiTrim(rest));
            break;
        }
        fields.append(DelphiTrim(rest.left(at)));
        rest = rest.mid(at + 1);
    }
    return fields;
}

void TCSVNewParser::loadFromText(const QString& text, QChar separator)
{
    m_rows.clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    for (const QString& line : lines) {
        if (IsBlankText(line))
            continue;
        m_rows.append(SplitLine(line, separator));
    }
}

void TCSVNewParser::loadFromFile(const QString& fileName, TTextEncoding encoding, QChar separator)
{
    QFile f(fileName);
    // Returning here leaves the rows of an earlier load in place.
    if (!f.open(QIODevice::ReadOnly))
        return;
    loadFromText(DecodeSettingsText(f.readAll(), encoding), separator);
}

std::optional<QStringList> TCSVNewParser::Row(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    return m_rows.at(index);
}

int TCSVNewParser::ColCount(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return -1;
    return int(m_rows.at(index).size());
}

void TCSVNewParser::removeAllDoubleQuote()
{
    for (QStringList& row : m_rows)
        for (QString& field : row)
            if (field.count(u'"') == 2) {
                // Text outside the quotes goes too: x"ab"y has its quotes at 1 and 4, so mid(2, 2)
                // leaves ab.
                const qsizetype first = field.indexOf(u'"');
                const qsizetype second = field.indexOf(u'"', first + 1);
                field = field.mid(first + 1, second - first - 1);
            }
}
