#pragma once
// Value checks for one piece of a filing line against the constraint words of the table definitions.
#include <QByteArrayView>
#include <QStringList>
#include <vector>

// A field's constraint words ("ASCII", "NONASCII", "NUMBER", "INTEGER", "INTRANGE", "FLOATALLLENGTH",
// "FLOATINTLENGTH", "FLOATDECLENGTH") with its range text ("lo..hi" or "I.D"), read once so that each piece is
// judged on its bytes. Any other word never passes.
class TFieldConstraint
{
public:
    TFieldConstraint() = default;
    TFieldConstraint(const QStringList& words, const QString& rangeText);

    bool IsEmpty() const { return m_words.empty(); }
    // True when the piece (valid UTF-8, exactly as read, not trimmed) satisfies every word. Never throws.
    bool Passes(QByteArrayView value) const;

private:
    enum class TWord : unsigned char {
        Ascii,
        NonAscii,
        Number,
        Integer,
        IntRange,
        FloatAll,
        FloatInt,
        FloatDec,
        Unknown
    };

    bool Passes(TWord word, QByteArrayView value) const;
    bool PassesIntRange(QByteArrayView value) const;
    bool PassesFloat(TWord word, QByteArrayView value) const;

    std::vector<TWord> m_words;
    // "lo..hi"; a part that is not one integer counts as 0.
    qint64 m_low = 0;
    qint64 m_high = 0;
    // "I.D", usable only with at least one character before the point.
    bool m_floatRange = false;
    qint64 m_maxInt = 0;
    qint64 m_maxDec = 0;
};
