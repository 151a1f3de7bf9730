#include "services/VerifyLIB.h"

#include <QTest>

class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void checkBan_data();
    void checkBan();
};

void TestServices::checkBan_data()
{
    QTest::addColumn<QString>("ban");
    QTest::addColumn<bool>("valid");
    QTest::newRow("zeros") << QStringLiteral("00000000") << true;
    QTest::newRow("seventh digit 7, first test") << QStringLiteral("10000074") << true;
    QTest::newRow("seventh digit 7, second test") << QStringLiteral("12345675") << true;
    QTest::newRow("12345670") << QStringLiteral("12345670") << true;
    QTest::newRow("10000070") << QStringLiteral("10000070") << false;
    QTest::newRow("ones") << QStringLiteral("11111111") << false;
    QTest::newRow("blanks trimmed") << QStringLiteral(" 10000074 ") << true;
    QTest::newRow("letter") << QStringLiteral("1000007a") << false;
    QTest::newRow("seven digits") << QStringLiteral("1000007") << false;
}

void TestServices::checkBan()
{
    QFETCH(QString, ban);
    QFETCH(bool, valid);
    QCOMPARE(CheckBan(ban), valid);
}

QTEST_GUILESS_MAIN(TestServices)
#include "TestServices.moc"
