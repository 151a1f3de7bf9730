/*
 * Converts settings text between bytes and strings, and parses comma-separated text into rows.
 * Loading reads all bytes, decodes them and passes the string to Parse, which replaces the stored
 * lines. Parse walks the text once, collecting a field, then a row, and closing each through two
 * small lambdas that share this state.
 */
#include "CSVParser.h"

#include "services/Platform.h"
#include "services/VerifyLIB.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

QByteArray BomOf(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case TTextEncoding::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case TTextEncoding::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    case TTextEncoding::Ansi:
        break;
    }
    return {};
}

QStringConverter::Encoding QtEncoding(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

} // namespace

QString DecodeSettingsText(const QByteArray& bytes, TTextEncoding encoding)
{
    const QByteArray bom = BomOf(encoding);
    const QByteArray body = (!bom.isEmpty() && bytes.startsWith(bom)) ? bytes.mid(bom.size()) : bytes;
    if (encoding == TTextEncoding::Ansi)
        return Platform::FromAnsi(body);
    // The mark is already cut off above; with this flag the decoder removes no second one, so a
    // further U+FEFF stays in the text as a character.
    QStringDecoder decoder(QtEncoding(encoding), QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(body);
}

QByteArray EncodeSettingsText(const QString& text, TTextEncoding encoding, bool writeBom)
{
    if (encoding == TTextEncoding::Ansi)
        return Platform::ToAnsi(text);
    QStringEncoder encoder(QtEncoding(encoding));
    QByteArray out = encoder.encode(text);
    // The encoder was created without a flag for writing a mark, so this is the only one in the
    // output.
    if (writeBom)
        out.prepend(BomOf(encoding));
    return out;
}

bool TCSVParser::LoadFromFile(const QString& fileName, TTextEncoding encoding)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        // A failed load empties the table, so rows of an earlier file can't be taken for this
        // one's.
        Clear();
        return false;
    }
    LoadFromStream(f, encoding);
    return true;
}

void TCSVParser::LoadFromStream(QIODevice& stream, TTextEncoding encoding)
{
    Parse(DecodeSettingsText(stream.readAll(), encoding));
}

void TCSVParser::Parse(const QString& text)
{
    m_lines.clear();
    TLine row;
    QString field;
    bool fieldStart = true;
    const auto endField = [&] {
        // A column past the limit is not stored, but its text is still cleared so that it can't
        // run into the next field.
        if (row.m_columns.size() < kMaxColumns)
            row.m_columns.append(field);
        field.clear();
        fieldStart = true;
    };
    const auto endRow = [&] {
        // Closing the pending field first gives even an empty line one column, so a blank line in
        // the text becomes a row with one empty field.
        endField();
        if (!row.m_columns.isEmpty())
            m_lines.append(row);
        row = TLine();
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n') {
            endRow();
        } else if (c == u'\r') {
            endRow();
            if (i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u',') {
            endField();
        } else if (c == u'"') {
            // A quote opens a quoted part only as the first character of a field: a"b,c" splits at
            // the comma into ab and c.
            if (fieldStart) {
                field.clear();
                // The quoted part: commas and line breaks are text, "" is one quote.
                for (++i; i < n; ++i) {
                    const QChar q = text.at(i);
                    if (q == u'"') {
                        if (i + 1 < n && text.at(i + 1) == u'"') {
                            field += u'"';
                            ++i;
                            continue;
                        }
                        // Leaves i on the closing quote, which the outer loop steps over. Text
                        // after it still joins the field, so "a"b reads as ab. Without a closing
                        // quote the field runs to the end of the text.
                        break;
                    }
                    field += (q == u'\'') ? QChar(u'"') : q;
                }
                fieldStart = false;
            }
            // any other double quote is dropped
        } else {
            field += (c == u'\'') ? QChar(u'"') : c;
            fieldStart = false;
        }
    }
    // Closes a last row that has no line break. After a final line break both are empty and no
    // extra row appears, whereas "a," still yields a and an empty second column.
    if (!IsBlankText(field) || !row.m_columns.isEmpty())
        endRow();
}
