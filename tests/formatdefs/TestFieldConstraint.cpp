/*
 * Checks TFieldConstraint, which is built from a list of rule words and one range text and whose
 * Passes() judges the UTF-8 bytes of a field. Two _data functions fill tables of inputs and
 * expected verdicts, and the test functions of the same names build a new constraint for each row
 * and compare. The first table tries one word at a time, the second puts several words together.
 * The range text is read by the word: the FLOAT words take digit counts such as 3.2, INTRANGE
 * takes bounds such as 1..12.
 */
#include "formatdefs/FieldConstraint.h"

#include <QTest>

class TestFieldConstraint : public QObject
{
    Q_OBJECT
private slots:
    void checkFieldConstraint_data();
    void checkFieldConstraint();
    void everyWordMustPass_data();
    void everyWordMustPass();
};

void TestFieldConstraint::checkFieldConstraint_data()
{
    // The values of a row must follow this column order and have exactly these types. Qt Test
    // checks that while the table is filled, not at compile time.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("passes");

    const QString all = QStringLiteral("FLOATALLLENGTH");
    // At most three digits before the point and two after it: 999.99 passes, 1000 has four before
    // and 1.234 has three after. FLOATALLLENGTH applies both limits.
    const QString r32 = QStringLiteral("3.2");
    // clang-format off
    QTest::newRow("all: 5")            << QStringLiteral("5") << all << r32 << true;
    QTest::newRow("all: 10.00")        << QStringLiteral("10.00") << all << r32 << true;
    QTest::newRow("all: 999.99")       << QStringLiteral("999.99") << all << r32 << true;
    QTest::newRow("all: -12.5")        << QStringLiteral("-12.5") << all << r32 << true;
    // Blanks at either end are cut off before the check, so a value of blanks alone counts as
    // empty and passes.
    QTest::newRow("all: blanks round") << QStringLiteral(" 7.5 ") << all << r32 << true;
    QTest::newRow("all: empty")        << QString() << all << r32 << true;
    QTest::newRow("all: all blanks")   << QStringLiteral("   ") << all << r32 << true;
    QTest::newRow("all: 1000")         << QStringLiteral("1000") << all << r32 << false;
    QTest::newRow("all: 1.234")        << QStringLiteral("1.234") << all << r32 << false;
    // Decimals need at least one digit before the point under this word.
    QTest::newRow("all: .5")           << QStringLiteral(".5") << all << r32 << false;
    QTest::newRow("all: 1.2.3")        << QStringLiteral("1.2.3") << all << r32 << false;
    QTest::newRow("all: 1,5")          << QStringLiteral("1,5") << all << r32 << false;
    QTest::newRow("all: --1")          << QStringLiteral("--1") << all << r32 << false;
    // A sign needs something after it.
    QTest::newRow("all: lone -")       << QStringLiteral("-") << all << r32 << false;
    QTest::newRow("all: full-width 5") << QStringLiteral("５") << all << r32 << false;
    // Only the ASCII blank is trimmed. The ideographic one stays in the value and fails as a
    // foreign character.
    QTest::newRow("all: ideographic blank not trimmed") << QStringLiteral("　7") << all << r32 << false;
    // The limits are numbers of any length, not single digits: ten digits and four decimals just
    // fit 10.4.
    QTest::newRow("all: 10.4 range")   << QStringLiteral("1234567890.1234") << all << QStringLiteral("10.4") << true;
    // FLOATINTLENGTH limits only the digits before the point, so the three decimals of 1.234 do
    // not matter, while the four digits of 1000.5 do.
    QTest::newRow("int: 1.234")        << QStringLiteral("1.234") << QStringLiteral("FLOATINTLENGTH") << r32 << true;
    QTest::newRow("int: 1000.5")       << QStringLiteral("1000.5") << QStringLiteral("FLOATINTLENGTH") << r32 << false;
    QTest::newRow("int: .5")           << QStringLiteral(".5") << QStringLiteral("FLOATINTLENGTH") << r32 << false;
    // FLOATDECLENGTH is the counterpart: it accepts a missing integer part and five integer
    // digits, but not a third decimal.
    QTest::newRow("dec: .5")           << QStringLiteral(".5") << QStringLiteral("FLOATDECLENGTH") << r32 << true;
    QTest::newRow("dec: 12345.12")     << QStringLiteral("12345.12") << QStringLiteral("FLOATDECLENGTH") << r32 << true;
    QTest::newRow("dec: 1.123")        << QStringLiteral("1.123") << QStringLiteral("FLOATDECLENGTH") << r32 << false;
    // The FLOAT words need a range with both counts. Without one they reject the value, even an
    // empty value that would pass under 3.2.
    QTest::newRow("all: empty range, empty value") << QString() << all << QString() << false;
    QTest::newRow("all: range .5")     << QStringLiteral("1") << all << QStringLiteral(".5") << false;
    QTest::newRow("dec: range 3")      << QString() << QStringLiteral("FLOATDECLENGTH") << QStringLiteral("3") << false;
    QTest::newRow("int: empty range")  << QStringLiteral("1") << QStringLiteral("FLOATINTLENGTH") << QString() << false;

    // NUMBER takes digits only: leading zeros are fine, but a sign or a blank is not, and nothing
    // is trimmed.
    QTest::newRow("number: 0012")      << QStringLiteral("0012") << QStringLiteral("NUMBER") << QString() << true;
    QTest::newRow("number: -12")       << QStringLiteral("-12") << QStringLiteral("NUMBER") << QString() << false;
    QTest::newRow("number: 12 blank")  << QStringLiteral("12 ") << QStringLiteral("NUMBER") << QString() << false;
    QTest::newRow("number: empty")     << QString() << QStringLiteral("NUMBER") << QString() << true;
    QTest::newRow("integer: -12")      << QStringLiteral("-12") << QStringLiteral("INTEGER") << QString() << true;
    // INTEGER looks at the characters and not at their order, so a minus may stand between digits.
    QTest::newRow("integer: 1-2")      << QStringLiteral("1-2") << QStringLiteral("INTEGER") << QString() << true;
    QTest::newRow("integer: 1.2")      << QStringLiteral("1.2") << QStringLiteral("INTEGER") << QString() << false;
    QTest::newRow("ascii: text")       << QStringLiteral("abc 123~") << QStringLiteral("ASCII") << QString() << true;
    QTest::newRow("ascii: Chinese")    << QStringLiteral("ab中") << QStringLiteral("ASCII") << QString() << false;
    // U+3000 looks like a blank but lies outside ASCII.
    QTest::newRow("ascii: U+3000")     << QStringLiteral("a　") << QStringLiteral("ASCII") << QString() << false;
    QTest::newRow("nonascii: Chinese") << QStringLiteral("機器設備") << QStringLiteral("NONASCII") << QString() << true;
    // A single ASCII character, here the blank, is enough to fail NONASCII.
    QTest::newRow("nonascii: with blank") << QStringLiteral("機器 設備") << QStringLiteral("NONASCII") << QString() << false;
    QTest::newRow("nonascii: empty")   << QString() << QStringLiteral("NONASCII") << QString() << true;

    const QString r112 = QStringLiteral("1..12");
    // Compared as a number, so 07 is 7. Both bounds belong to the range: 12 passes and 13 does
    // not.
    QTest::newRow("intrange: 07")      << QStringLiteral("07") << QStringLiteral("INTRANGE") << r112 << true;
    QTest::newRow("intrange: 12")      << QStringLiteral("12") << QStringLiteral("INTRANGE") << r112 << true;
    QTest::newRow("intrange: 13")      << QStringLiteral("13") << QStringLiteral("INTRANGE") << r112 << false;
    QTest::newRow("intrange: -1")      << QStringLiteral("-1") << QStringLiteral("INTRANGE") << r112 << false;
    // The value must be a whole number; lying between the bounds is not enough.
    QTest::newRow("intrange: 1.5")     << QStringLiteral("1.5") << QStringLiteral("INTRANGE") << r112 << false;
    QTest::newRow("intrange: 0")       << QStringLiteral("0") << QStringLiteral("INTRANGE") << QStringLiteral("1..10") << false;
    QTest::newRow("intrange: 10")      << QStringLiteral("10") << QStringLiteral("INTRANGE") << QStringLiteral("1..10") << true;
    QTest::newRow("intrange: 11")      << QStringLiteral("11") << QStringLiteral("INTRANGE") << QStringLiteral("1..10") << false;
    // An empty value counts as 0, so it passes 0..5 but would fall below a low bound of 1.
    QTest::newRow("intrange: empty is 0") << QString() << QStringLiteral("INTRANGE") << QStringLiteral("0..5") << true;
    // Without ".." the whole text is the low bound and the missing high bound counts as 0. The
    // range "0" therefore admits 0 and rejects 1.
    QTest::newRow("intrange: no .., high empty") << QStringLiteral("0") << QStringLiteral("INTRANGE") << QStringLiteral("0") << true;
    QTest::newRow("intrange: no .., above low") << QStringLiteral("1") << QStringLiteral("INTRANGE") << QStringLiteral("0") << false;

    // The pieces are judged on their bytes: characters beyond ASCII (full-width digits, signs and points among
    // them) are never digits, signs, points or blanks, and numbers read as they did as text.
    QTest::newRow("number: full-width digits") << QStringLiteral("１２") << QStringLiteral("NUMBER") << QString() << false;
    QTest::newRow("number: Arabic-Indic digit") << QStringLiteral("٣") << QStringLiteral("NUMBER") << QString() << false;
    QTest::newRow("number: byte order mark") << QChar(0xFEFF) + QStringLiteral("1") << QStringLiteral("NUMBER") << QString() << false;
    QTest::newRow("integer: full-width minus") << QStringLiteral("－1") << QStringLiteral("INTEGER") << QString() << false;
    QTest::newRow("integer: empty") << QString() << QStringLiteral("INTEGER") << QString() << true;
    // The largest qint64 still works, both as value and as bound.
    QTest::newRow("intrange: qint64 max") << QStringLiteral("9223372036854775807") << QStringLiteral("INTRANGE") << QStringLiteral("0..9223372036854775807") << true;
    // One more than the largest qint64 counts as 0: inside 0..5 here, below 1..5 in the next row.
    QTest::newRow("intrange: beyond qint64 is 0") << QStringLiteral("9223372036854775808") << QStringLiteral("INTRANGE") << QStringLiteral("0..5") << true;
    QTest::newRow("intrange: beyond qint64 is 0, low 1") << QStringLiteral("9223372036854775808") << QStringLiteral("INTRANGE") << QStringLiteral("1..5") << false;
    // The size of the number decides, not the count of digits: the leading zeros leave 12.
    QTest::newRow("intrange: 23 digits with leading zeros") << QStringLiteral("00000000000000000000012") << QStringLiteral("INTRANGE") << QStringLiteral("1..12") << true;
    // Bounds may have blanks around them and a plus sign, but the value may not have a blank, as
    // "1 " shows below.
    QTest::newRow("intrange: blanks in the range") << QStringLiteral("5") << QStringLiteral("INTRANGE") << QStringLiteral(" 1 .. 12 ") << true;
    QTest::newRow("intrange: plus in the range") << QStringLiteral("5") << QStringLiteral("INTRANGE") << QStringLiteral("+1..+12") << true;
    QTest::newRow("intrange: negative low") << QStringLiteral("0") << QStringLiteral("INTRANGE") << QStringLiteral("-5..5") << true;
    // Both bounds count as 0 here, so an empty range still admits 0. The FLOAT words reject an
    // empty range.
    QTest::newRow("intrange: empty range") << QStringLiteral("0") << QStringLiteral("INTRANGE") << QString() << true;
    QTest::newRow("intrange: full-width digit") << QStringLiteral("１") << QStringLiteral("INTRANGE") << QStringLiteral("0..5") << false;
    QTest::newRow("intrange: blank") << QStringLiteral("1 ") << QStringLiteral("INTRANGE") << QStringLiteral("0..5") << false;
    // A low bound that is not a whole number does not make the word reject the value.
    QTest::newRow("intrange: range 1.5..3") << QStringLiteral("2") << QStringLiteral("INTRANGE") << QStringLiteral("1.5..3") << true;
    QTest::newRow("ascii: empty") << QString() << QStringLiteral("ASCII") << QString() << true;
    QTest::newRow("nonascii: Chinese then a") << QStringLiteral("中a") << QStringLiteral("NONASCII") << QString() << false;
    // One character made of two UTF-16 units. In UTF-8 it takes four bytes, each above 0x7F, so
    // the byte check passes it.
    QTest::newRow("nonascii: surrogate pair") << QStringLiteral("𠀀") << QStringLiteral("NONASCII") << QString() << true;
    QTest::newRow("all: trailing blank") << QStringLiteral("1.5 ") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    // Trimming works on the ends only; a blank between sign and digit stays and fails.
    QTest::newRow("all: blank after the sign") << QStringLiteral("- 1") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("all: sign after blanks") << QStringLiteral("  -1") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    // A point without digits on either side passes, with or without a sign, although .5 fails
    // under the same range. Keep this difference when changing how the parts are split.
    QTest::newRow("all: sign then point") << QStringLiteral("-.") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    QTest::newRow("all: lone point") << QStringLiteral(".") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    // A point with no decimals after it is accepted.
    QTest::newRow("all: 1.") << QStringLiteral("1.") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    QTest::newRow("all: two signs after trim") << QStringLiteral(" --1") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("all: tab not trimmed") << QStringLiteral("\t1") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("all: ideographic blank after") << QStringLiteral("7　") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("all: full-width point") << QStringLiteral("1．5") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << false;
    // The value would fit 3.2, but "x" gives no count that allows its one decimal.
    QTest::newRow("all: decimals not a number") << QStringLiteral("1.5") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.x") << false;
    QTest::newRow("all: blank in the range") << QStringLiteral("12.5") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral(" 3.2") << true;
    // The low..high spelling of INTRANGE is no use to a FLOAT word: 12.5 fits 3.2 but fails here.
    QTest::newRow("all: range 3..2") << QStringLiteral("12.5") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3..2") << false;
    // The sign is not counted as a digit: three and two digits remain, exactly the limits.
    QTest::newRow("all: limits 3.2 exactly") << QStringLiteral("-999.99") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("3.2") << true;
    // A count of 0 is a real limit and not "no limit", so the single digit of 5 is already too
    // many.
    QTest::newRow("all: int length 0 in range") << QStringLiteral("5") << QStringLiteral("FLOATALLLENGTH") << QStringLiteral("0.2") << false;
    QTest::newRow("int: -.5") << QStringLiteral("-.5") << QStringLiteral("FLOATINTLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("int: 1234") << QStringLiteral("1234") << QStringLiteral("FLOATINTLENGTH") << QStringLiteral("3.2") << false;
    QTest::newRow("dec: -.5") << QStringLiteral("-.5") << QStringLiteral("FLOATDECLENGTH") << QStringLiteral("3.2") << true;
    QTest::newRow("dec: lone -") << QStringLiteral("-") << QStringLiteral("FLOATDECLENGTH") << QStringLiteral("3.2") << false;
    // A second point fails even at the very end, where the one decimal would fit.
    QTest::newRow("dec: 1.2.") << QStringLiteral("1.2.") << QStringLiteral("FLOATDECLENGTH") << QStringLiteral("3.2") << false;
    // The decimal count alone does not make the range usable, although this word does not limit
    // the integer digits.
    QTest::newRow("dec: empty value, range .2") << QString() << QStringLiteral("FLOATDECLENGTH") << QStringLiteral(".2") << false;
    // The border between the two words: U+007F is the last ASCII character, and U+0080, two bytes
    // in UTF-8, is the first that counts as NONASCII.
    QTest::newRow("ascii: U+007F") << QString(QChar(0x7F)) << QStringLiteral("ASCII") << QString() << true;
    QTest::newRow("ascii: U+0080") << QString(QChar(0x80)) << QStringLiteral("ASCII") << QString() << false;
    QTest::newRow("nonascii: U+0080") << QString(QChar(0x80)) << QStringLiteral("NONASCII") << QString() << true;

    // A word that the class does not know rejects the value and is not skipped.
    QTest::newRow("unknown word")      << QStringLiteral("1140101") << QStringLiteral("DATE") << QString() << false;
    // Words are matched with their case: 12 passes under NUMBER but not under "number".
    QTest::newRow("lower-case word")   << QStringLiteral("12") << QStringLiteral("number") << QString() << false;
    // clang-format on
}

void TestFieldConstraint::checkFieldConstraint()
{
    QFETCH(QString, value);
    QFETCH(QString, word);
    QFETCH(QString, range);
    QFETCH(bool, passes);
    // Passes() takes UTF-8 bytes, so the text is converted first. The list holds one word, which
    // keeps a failure tied to that word.
    QCOMPARE(TFieldConstraint(QStringList{word}, range).Passes(value.toUtf8()), passes);
}

void TestFieldConstraint::everyWordMustPass_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("passes");

    const QStringList numberInRange{QStringLiteral("NUMBER"), QStringLiteral("INTRANGE")};
    // No character can satisfy both words, so only an empty value gets through this pair.
    const QStringList asciiAndNot{QStringLiteral("ASCII"), QStringLiteral("NONASCII")};
    // clang-format off
    QTest::newRow("both pass")           << numberInRange << QStringLiteral("1..12") << QStringLiteral("07") << true;
    // 13 consists of digits, so NUMBER passes and INTRANGE alone causes the failure.
    QTest::newRow("second fails")        << numberInRange << QStringLiteral("1..12") << QStringLiteral("13") << false;
    // The failing word stands first here: the later pass of ASCII must not cover it up.
    QTest::newRow("first fails")         << QStringList{QStringLiteral("NONASCII"), QStringLiteral("ASCII")} << QString() << QStringLiteral("a") << false;
    QTest::newRow("empty passes both")   << asciiAndNot << QString() << QString() << true;
    // An empty word is treated like an unknown one, so a stray empty entry in the list rejects the
    // value even though NUMBER passes.
    QTest::newRow("unknown word among")  << QStringList{QStringLiteral("NUMBER"), QString()} << QString() << QStringLiteral("1") << false;
    // With no words there is nothing to fail, and any text is accepted.
    QTest::newRow("no words")            << QStringList{} << QString() << QStringLiteral("x") << true;
    // clang-format on
}

void TestFieldConstraint::everyWordMustPass()
{
    QFETCH(QStringList, words);
    QFETCH(QString, range);
    QFETCH(QString, value);
    QFETCH(bool, passes);
    const TFieldConstraint constraint(words, range);
    // IsEmpty() depends on the words and not on the range: rows with words but an empty range
    // expect false.
    QCOMPARE(constraint.IsEmpty(), words.isEmpty());
    QCOMPARE(constraint.Passes(value.toUtf8()), passes);
}

// Entry point for a runner outside this source file, where the class is not visible. It returns
// the result of qExec(), which is 0 when no test failed.
int RunFieldConstraintTests(int argc, char** argv)
{
    TestFieldConstraint test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestFieldConstraint.moc"
