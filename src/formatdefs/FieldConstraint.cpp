#include "FieldConstraint.h"

#include <algorithm>
#include <limits>

namespace {

// A piece is valid UTF-8, so a byte below 0x80 is a character below U+0080 and every other character is made
// of bytes from 0x80 up: the ASCII tests below judge characters by their bytes, and no other character is a
// digit, a sign, a point or a blank for these checks.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllBytes(QByteArrayView value, auto predicate) { return std::all_of(value.cbegin(), value.cend(), predicate); }

// Whole-text conversion; anything that is not one integer counts as 0.
qint64 ToInt64Or0(QStringView text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? n : 0;
}

// The same number as ToInt64Or0 gives for a text of ASCII digits: 0 when empty or beyond qint64.
qint64 DigitsToInt64Or0(QByteArrayView digits)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 n = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        if (n > (kMax - digit) / 10)
            return 0;
        n = n * 10 + digit;
    }
    return n;
}

} // namespace

TFieldConstraint::TFieldConstraint(const QStringList& words, const QString& rangeText)
{
    for (const QString& word : words) {
        TWord compiled = TWord::Unknown;
        if (word == QLatin1String("ASCII"))
            compiled = TWord::Ascii;
        else if (word == QLatin1String("NONASCII"))
            compiled = TWord::NonAscii;
        else if (word == QLatin1String("NUMBER"))
            compiled = TWord::Number;
        else if (word == QLatin1String("INTEGER"))
            compiled = TWord::Integer;
        else if (word == QLatin1String("INTRANGE"))
            compiled = TWord::IntRange;
        else if (word == QLatin1String("FLOATALLLENGTH"))
            compiled = TWord::FloatAll;
        else if (word == QLatin1String("FLOATINTLENGTH"))
            compiled = TWord::FloatInt;
        else if (word == QLatin1String("FLOATDECLENGTH"))
            compiled = TWord::FloatDec;
        m_words.push_back(compiled);
    }

    const qsizetype sep = rangeText.indexOf(QLatin1String(".."));
    m_low = ToInt64Or0(sep < 0 ? QStringView(rangeText) : QStringView(rangeText).left(sep));
    m_high = sep < 0 ? 0 : ToInt64Or0(QStringView(rangeText).mid(sep + 2));

    const qsizetype dot = rangeText.indexOf(u'.');
    m_floatRange = dot >= 1;
    if (m_floatRange) {
        m_maxInt = ToInt64Or0(QStringView(rangeText).left(dot));
        m_maxDec = ToInt64Or0(QStringView(rangeText).mid(dot + 1));
    }
}

bool TFieldConstraint::Passes(QByteArrayView value) const
{
    return std::all_of(m_words.cbegin(), m_words.cend(), [&](TWord word) { return Passes(word, value); });
}

bool TFieldConstraint::Passes(TWord word, QByteArrayView value) const
{
    switch (word) {
    case TWord::Ascii:
        return AllBytes(value, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    case TWord::NonAscii:
        return AllBytes(value, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    case TWord::Number:
        return AllBytes(value, IsDigit);
    case TWord::Integer:
        return AllBytes(value, [](char c) { return IsDigit(c) || c == '-'; });
    case TWord::IntRange:
        return PassesIntRange(value);
    case TWord::FloatAll:
    case TWord::FloatInt:
    case TWord::FloatDec:
        return PassesFloat(word, value);
    case TWord::Unknown:
        break;
    }
    return false;
}

bool TFieldConstraint::PassesIntRange(QByteArrayView value) const
{
    if (!AllBytes(value, IsDigit))
        return false;
    const qint64 n = DigitsToInt64Or0(value);
    return m_low <= n && n <= m_high;
}

bool TFieldConstraint::PassesFloat(TWord word, QByteArrayView value) const
{
    // Blanks round the value are dropped, then one leading minus sign unless it is all there is.
    while (!value.isEmpty() && value.front() == ' ')
        value = value.sliced(1);
    while (!value.isEmpty() && value.back() == ' ')
        value.chop(1);
    if (value.size() > 1 && value.front() == '-')
        value = value.sliced(1);
    qsizetype dot = -1;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '.' && dot < 0)
            dot = i;
        else if (!IsDigit(value[i]))
            return false; // a second point too
    }
    if (!m_floatRange)
        return false;

    const qint64 intLen = dot < 0 ? value.size() : dot;
    const qint64 decLen = dot < 0 ? 0 : value.size() - dot - 1;
    if (intLen == 0 && decLen == 0)
        return true;

    if (word == TWord::FloatAll)
        return intLen >= 1 && intLen <= m_maxInt && decLen <= m_maxDec;
    if (word == TWord::FloatInt)
        return intLen >= 1 && intLen <= m_maxInt;
    return decLen <= m_maxDec;
}
