#include "XField.h"

#include "StructFile.h"
#include "services/Utf8Bytes.h"

#include <QDate>
#include <QLocale>
#include <QStringDecoder>
#include <cstring>
#include <limits>

namespace {

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool AllAsciiDigits(QStringView text)
{
    for (QChar c : text)
        if (!IsAsciiDigit(c))
            return false;
    return true;
}

int CodeOf(QChar c) { return c.unicode(); }
int CodeOf(char c) { return static_cast<unsigned char>(c); }

// Reads an optional sign and the digits after it; stops at the first other character.
// Returns the number of characters consumed (0 when no digit was read).
template <class View> qsizetype ReadLeadingInteger(View text, qint64& value)
{
    value = 0;
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (CodeOf(text[i]) == '+' || CodeOf(text[i]) == '-')) {
        negative = CodeOf(text[i]) == '-';
        ++i;
    }
    const qsizetype firstDigit = i;
    qint64 result = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    while (i < text.size() && CodeOf(text[i]) >= '0' && CodeOf(text[i]) <= '9') {
        const int digit = CodeOf(text[i]) - '0';
        if (result > (kMax - digit) / 10)
            break; // the digits that still fit are the value
        result = result * 10 + digit;
        ++i;
    }
    if (i == firstDigit)
        return 0;
    value = negative ? -result : result;
    return i;
}

} // namespace

namespace StructText {

QString FromUtf8(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QString Trim(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin).toString();
}

QString TrimRight(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].unicode() <= 32)
        --end;
    return text.left(end).toString();
}

bool ToInteger(QStringView text, qint64& value)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ')
        ++start;
    const QStringView rest = text.mid(start);
    qint64 parsed = 0;
    const qsizetype used = ReadLeadingInteger(rest, parsed);
    if (used == 0 || used != rest.size())
        return false;
    value = parsed;
    return true;
}

} // namespace StructText

TXFDataType DataTypeFromWord(const QString& typeWord)
{
    if (typeWord == QLatin1String("NUMBER"))
        return dtNumber;
    if (typeWord == QLatin1String("DATE"))
        return dtDate;
    return dtString;
}

TXField::TXField(const TRecordDef& recordDef, TStructRecord* owner)
    : FDataType(DataTypeFromWord(recordDef.DefType)), FFieldName(recordDef.DefName), FLength(recordDef.DefLength),
      FOwner(owner), FRemark(recordDef.DefRemark)
{
}

void TXField::Refresh() const
{
    // Reading a value is const; the field takes it from its set as though it had always had it. Every way
    // of giving it the value marks it read.
    FOwner->ShowField(FIndex, const_cast<TXField&>(*this));
}

void TXField::JudgeAscii() const
{
    // The padding is blanks.
    FAscii = Utf8Bytes::IsAscii(FShowsStored ? Stored() : QByteArrayView(FDataBytes));
}

void TXField::TakeStoredBytes() const
{
    FShowsStored = false;
    const QByteArrayView stored = Stored();
    const qsizetype size = stored.size() + FStoredPad;
    if (size == 0) {
        FDataBytes.clear();
        return;
    }
    if (FDataBytes.size() != size || !FDataBytes.isDetached())
        FDataBytes.resize(size);
    if (!stored.isEmpty())
        std::memcpy(FDataBytes.data(), stored.data(), stored.size());
    if (FStoredPad > 0)
        std::memset(FDataBytes.data() + stored.size(), ' ', FStoredPad);
}

QString TXField::AsString() const
{
    QString text = StructText::FromUtf8(AsBytes());
    if (text.size() < FLength)
        text.append(QString(FLength - text.size(), u' '));
    return text;
}

int TXField::CompareAsString(QStringView other) const
{
    if (!IsAsciiValue())
        return AsString().compare(other);
    // Code unit by code unit over the bytes and their padding blanks, shown or not: an ASCII value is padded
    // to DataLen.
    const QByteArrayView bytes = PaddedView().bytes;
    const qsizetype size = std::max<qsizetype>(bytes.size(), FLength);
    const qsizetype common = std::min(size, other.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int unit = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : ' ';
        if (unit != other[i].unicode())
            return unit < other[i].unicode() ? -1 : 1;
    }
    return size < other.size() ? -1 : size > other.size() ? 1 : 0;
}

QString TXField::Text() const
{
    if (FDataType != dtNumber)
        return FDataType == dtString ? AsString() : StructText::FromUtf8(AsBytes());
    QString text = StructText::FromUtf8(AsBytes());
    qint64 value = 0;
    if (StructText::ToInteger(text, value) && value > 0 && text.size() < FLength)
        text.prepend(QString(FLength - text.size(), u'0'));
    return text;
}

QString TXField::BeautifyStr() const { return StructText::TrimRight(StructText::FromUtf8(AsBytes())); }

qint64 TXField::AsNumber() const
{
    // Read from the bytes: characters up to 32, signs and digits are single bytes in UTF-8, and no other
    // byte decodes to one of them, so this is the number of the trimmed AsString(). The digits end before
    // any padding blanks.
    QByteArrayView bytes = PaddedView().bytes;
    while (!bytes.isEmpty() && static_cast<unsigned char>(bytes.front()) <= 32)
        bytes = bytes.sliced(1);
    qint64 value = 0;
    ReadLeadingInteger(bytes, value);
    return value;
}

void TXField::SetAsNumber(qint64 value) { SetAsString(QString::number(value)); }

float TXField::AsFloat() const
{
    const QString text = StructText::Trim(AsString());
    bool ok = false;
    const float value = QLocale::system().toFloat(text, &ok);
    return ok ? value : 0.0f;
}

void TXField::SetAsFloat(float value) { SetAsString(QLocale::system().toString(value)); }

bool TXField::ValueMatchDataType() const
{
    // Judged on the trimmed value: the delimited reading pads every piece with spaces.
    const QString value = StructText::Trim(StructText::FromUtf8(AsBytes()));
    if (value.isEmpty())
        return true;
    switch (FDataType) {
    case dtString:
        return true;
    case dtNumber: {
        qint64 number = 0;
        if (StructText::ToInteger(value, number) && number < 0)
            return AllAsciiDigits(QStringView(value).mid(1)); // everything after the sign
        return AllAsciiDigits(value);
    }
    case dtDate: {
        if (!AllAsciiDigits(value))
            return false;
        int year = 1999;
        int month = 1;
        int day = 1;
        const QStringView v(value);
        if (value.size() == 8) {
            year = v.mid(0, 4).toInt() + 1911;
            month = v.mid(4, 2).toInt();
            day = v.mid(6, 2).toInt();
        } else if (value.size() == 7) {
            year = v.mid(0, 3).toInt() + 1911;
            month = v.mid(3, 2).toInt();
            day = v.mid(5, 2).toInt();
        } else if (value.size() == 6) {
            year = v.mid(0, 2).toInt() + 1911;
            month = v.mid(2, 2).toInt();
            day = v.mid(4, 2).toInt();
        }
        return QDate::isValid(year, month, day);
    }
    }
    return true;
}

void TXField::FillFieldWithChar(QChar ch) { SetAsString(QString(FLength, ch)); }
