#include "FieldConstraint.h"

#include <algorithm>

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool AllChars(const QString& value, auto predicate) { return std::all_of(value.cbegin(), value.cend(), predicate); }

// Whole-text conversion; anything that is not one integer counts as 0.
qint64 ToInt64Or0(QStringView text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? n : 0;
}

bool CheckIntRange(const QString& value, const QString& rangeText)
{
    if (!AllChars(value, IsDigit))
        return false;
    const qsizetype sep = rangeText.indexOf(QLatin1String(".."));
    const QStringView low = sep < 0 ? QStringView(rangeText) : QStringView(rangeText).left(sep);
    const QStringView high = sep < 0 ? QStringView() : QStringView(rangeText).mid(sep + 2);
    const qint64 n = ToInt64Or0(value);
    return ToInt64Or0(low) <= n && n <= ToInt64Or0(high);
}

QString TrimBlanks(const QString& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value.at(begin) == u' ')
        ++begin;
    while (end > begin && value.at(end - 1) == u' ')
        --end;
    return value.mid(begin, end - begin);
}

bool CheckFloat(const QString& rawValue, const QString& word, const QString& rangeText)
{
    QString value = TrimBlanks(rawValue);
    if (value.size() > 1 && value.startsWith(u'-'))
        value.remove(0, 1);
    if (!AllChars(value, [](QChar c) { return IsDigit(c) || c == u'.'; }) || value.count(u'.') > 1)
        return false;

    // The range must read "I.D" with at least one character before the point.
    const qsizetype rangeDot = rangeText.indexOf(u'.');
    if (rangeDot < 1)
        return false;
    const qint64 maxInt = ToInt64Or0(QStringView(rangeText).left(rangeDot));
    const qint64 maxDec = ToInt64Or0(QStringView(rangeText).mid(rangeDot + 1));

    const qsizetype dot = value.indexOf(u'.');
    const qint64 intLen = dot < 0 ? value.size() : dot;
    const qint64 decLen = dot < 0 ? 0 : value.size() - dot - 1;
    if (intLen == 0 && decLen == 0)
        return true;

    if (word == QLatin1String("FLOATALLLENGTH"))
        return intLen >= 1 && intLen <= maxInt && decLen <= maxDec;
    if (word == QLatin1String("FLOATINTLENGTH"))
        return intLen >= 1 && intLen <= maxInt;
    return decLen <= maxDec;
}

} // namespace

bool CheckFieldConstraint(const QString& Value, const QString& Word, const QString& RangeText)
{
    if (Word == QLatin1String("ASCII"))
        return AllChars(Value, [](QChar c) { return c.unicode() < 128; });
    if (Word == QLatin1String("NONASCII"))
        return AllChars(Value, [](QChar c) { return c.unicode() >= 128; });
    if (Word == QLatin1String("NUMBER"))
        return AllChars(Value, IsDigit);
    if (Word == QLatin1String("INTEGER"))
        return AllChars(Value, [](QChar c) { return IsDigit(c) || c == u'-'; });
    if (Word == QLatin1String("INTRANGE"))
        return CheckIntRange(Value, RangeText);
    if (Word == QLatin1String("FLOATALLLENGTH") || Word == QLatin1String("FLOATINTLENGTH") ||
        Word == QLatin1String("FLOATDECLENGTH"))
        return CheckFloat(Value, Word, RangeText);
    return false;
}
