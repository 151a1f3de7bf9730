/*
 * Cuts the text into lines that each keep their own line end, so joining contents and ends again
 * gives back the input byte for byte. Reading and writing both find a section's range of lines
 * first and then a key inside it. They compare trimmed copies, while the stored lines stay
 * untouched. Writing then replaces or inserts whole entries in that list and joins it. No state
 * outlives a call: the text is parsed anew each time.
 */
#include "ProfileIni.h"

#include <QList>

namespace ProfileIni {
namespace {
struct Line
{
    QByteArray content; // without the line end
    QByteArray end;     // "\r\n", "\n" or empty (the last line)
};

// "a\r\nb" gives "a" with CR LF and "b" with no end. A final line feed adds no empty line after
// it, and empty text gives an empty list.
QList<Line> splitLines(const QByteArray& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf('\n', start);
        if (nl < 0) {
            lines.append({text.mid(start), {}});
            break;
        }
        // The first test keeps the look back inside this line: a text that begins with a line feed
        // would otherwise be read at index -1.
        const bool cr = nl > start && text.at(nl - 1) == '\r';
        lines.append(
            {text.mid(start, nl - start - (cr ? 1 : 0)), cr ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n")});
        start = nl + 1;
    }
    return lines;
}

QByteArray trimmed(QByteArray s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s.at(b) == ' ' || s.at(b) == '\t'))
        ++b;
    while (e > b && (s.at(e - 1) == ' ' || s.at(e - 1) == '\t'))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A line's text for parsing: a UTF-8 byte order mark before the first line is not part of it.
QByteArray parsed(const QList<Line>& lines, qsizetype i)
{
    const QByteArray& c = lines.at(i).content;
    // The mark is skipped for comparison only; the stored line keeps it.
    return trimmed(i == 0 && c.startsWith("\xEF\xBB\xBF") ? c.mid(3) : c);
}

// The section name of a "[name]" line; nothing for other lines.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    if (!line.startsWith('['))
        return std::nullopt;
    // Text after the bracket is ignored: "[ Zad ] x" names "Zad". A line with no closing bracket
    // is no header, so it does not end the section before it.
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed(line.mid(1, close - 1));
}

// The key of a "key=value" line; nothing for comments and lines without "=".
std::optional<QByteArray> keyName(const QByteArray& line)
{
    if (line.startsWith(';'))
        return std::nullopt;
    // The first "=" splits the line, so "a=b=c" has the key "a".
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return trimmed(line.left(eq));
}

// First line of the first matching section and the line after it ends (next section or end of text).
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<Line>& lines, const QByteArray& section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(parsed(lines, i));
        if (!name || !sameName(*name, section))
            continue;
        qsizetype end = i + 1;
        // The end is exclusive. A second section of the same name ends the range too, so its keys
        // are not found.
        while (end < lines.size() && !sectionName(parsed(lines, end)))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

qsizetype findKey(const QList<Line>& lines, qsizetype from, qsizetype to, const QByteArray& key)
{
    for (qsizetype i = from; i < to; ++i) {
        const auto name = keyName(parsed(lines, i));
        if (name && sameName(*name, key))
            return i;
    }
    return -1;
}

QByteArray fileLineEnd(const QList<Line>& lines)
{
    // In a file with mixed line ends the first one found decides.
    for (const Line& line : lines)
        if (!line.end.isEmpty())
            return line.end;
    return QByteArrayLiteral("\r\n");
}
} // namespace

std::optional<QByteArray> Value(const QByteArray& text, const QByteArray& section, const QByteArray& key)
{
    const QList<Line> lines = splitLines(text);
    const auto range = findSection(lines, section);
    if (!range)
        return std::nullopt;
    const qsizetype at = findKey(lines, range->first + 1, range->second, key);
    if (at < 0)
        return std::nullopt;
    const QByteArray line = parsed(lines, at);
    QByteArray value = trimmed(line.mid(line.indexOf('=') + 1));
    // Two characters are required so that a lone quote is not taken as both opening and closing.
    // Blanks inside the quotes survive, because trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

QByteArray SetValue(const QByteArray& text, const QByteArray& section, const QByteArray& key, QByteArray value)
{
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    QList<Line> lines = splitLines(text);
    const QByteArray eol = fileLineEnd(lines);
    const QByteArray written = key + '=' + value;
    const auto range = findSection(lines, section);
    if (range) {
        const qsizetype at = findKey(lines, range->first + 1, range->second, key);
        if (at >= 0) {
            lines[at].content = written;
        } else {
            // With the header at 0, "a=1" at 1 and a blank line at 2, `last` goes from 2 to 1 and
            // the new line lands at 2, before the blank. The header is the lower bound.
            qsizetype last = range->second - 1;
            while (last > range->first && parsed(lines, last).isEmpty())
                --last;
            // A last line without an end would otherwise run together with the new one.
            if (lines[last].end.isEmpty())
                lines[last].end = eol;
            lines.insert(last + 1, {written, eol});
        }
    } else {
        if (!lines.isEmpty() && lines.last().end.isEmpty())
            lines.last().end = eol;
        lines.append({QByteArrayLiteral("[") + section + ']', eol});
        lines.append({written, eol});
    }
    QByteArray out;
    // The 8 covers the largest addition: two brackets and three line ends of two bytes each.
    out.reserve(text.size() + written.size() + section.size() + 8);
    for (const Line& line : lines)
        out += line.content + line.end;
    return out;
}

} // namespace ProfileIni
