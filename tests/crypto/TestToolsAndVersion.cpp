// The version reader, the secrets settings, and the x01dat tool run as the real binary.
#include "TestUtil.h"
#include "X01Version.h"
#include "services/Encrypts.h"
#include "services/Platform.h"
#include "services/Secrets.h"
#include "services/TAXCom.h"
#include "services/VerCtrls.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

// Qt Test calls the private slots as tests in the order declared. init() and cleanup() run around
// each of them, and a name ending in _data only supplies rows for the test it is named after.
class TestToolsAndVersion : public QObject
{
    Q_OBJECT
private slots:
    // The secrets are one set for the whole process. secretsOverride() replaces it, so each test
    // starts from the defaults again and does not depend on which test ran before.
    void init() { SetSecrets(DefaultSecrets()); }
    // cleanup() runs even after a failed check, so the path that fileWithoutVersion() sets cannot
    // leak into a test that expects the real executable.
    void cleanup() { Platform::SetExecutablePathOverride(QString()); }
    void runningProgramVersion();
    void fileWithoutVersion();
    void missingFile();
    void secretDefaults();
    void secretsOverride();
    void x01datDecryptsBuiltFiles_data();
    void x01datDecryptsBuiltFiles();
    void x01datOwnPassword();
    void x01datUsage();
};

void TestToolsAndVersion::runningProgramVersion()
{
    TVersionControl v;
    QCOMPARE(v.FileName(), Platform::ExecutablePath());
    QCOMPARE(v.ProductVersionMajor(), 115);
    QCOMPARE(v.ProductVersionMinor(), 0);
    QCOMPARE(v.ProductVersionRelease(), 115);
    QCOMPARE(v.ProductVersionBuild(), 415);
    QCOMPARE(v.FileVersionMajor(), X01_VERSION_MAJOR);
    QCOMPARE(v.FileVersionBuild(), X01_VERSION_TWEAK);
    // The forms start-up derives from it.
    QCOMPARE(QString::asprintf("%1d.%.2d", v.ProductVersionMajor(), v.ProductVersionMinor()), QStringLiteral("115.00"));
    // The precision pads with zeros: 115 stays "115" and 415 becomes "0415", which join to
    // "1150415".
    QCOMPARE(QString::asprintf("%.3d%.4d", v.ProductVersionRelease(), v.ProductVersionBuild()),
             QStringLiteral("1150415"));
}

void TestToolsAndVersion::fileWithoutVersion()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    QVERIFY(WriteBytes(file, "no version here"));
    TVersionControl v(file);
    // A file that exists but carries no version gives zeros. Only a file that cannot be read
    // raises an error, see missingFile().
    QCOMPARE(v.FileVersionMajor() + v.FileVersionMinor() + v.FileVersionRelease() + v.FileVersionBuild(), 0);
    QCOMPARE(v.ProductVersionMajor() + v.ProductVersionMinor() + v.ProductVersionRelease() + v.ProductVersionBuild(),
             0);
    v.SetFileName(QString()); // back to the running program
    QCOMPARE(v.ProductVersionMajor(), 115);
    // A temporary installation tree's executable is the running program too.
    Platform::SetExecutablePathOverride(dir.filePath(QStringLiteral("BIN/Quarnel")));
    // Nothing is written at the overriding path, so 415 has to come from the running program and
    // not from a file in the tree.
    TVersionControl tree;
    QCOMPARE(tree.ProductVersionBuild(), 415);
}

void TestToolsAndVersion::missingFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("none.exe"));
    // The constructor alone must raise the error. Without one, ErrorOf() returns "<no error>" and
    // the comparison fails.
    QCOMPARE(ErrorOf([&] { TVersionControl v(file); }), U("無法讀取檔案\"") + file + U("\"的版本資訊."));
}

void TestToolsAndVersion::secretDefaults()
{
    const TSecretSettings s = DefaultSecrets();
    QCOMPARE(s.SettingsFilePassword, QStringLiteral("qorvimple"));
    QCOMPARE(s.EnvelopeHeaderPassword, QStringLiteral("plom19870923XRB512"));
    QCOMPARE(s.KeySalt, QStringLiteral("GlimmerOakStone"));
    // For these five only the length is pinned, not the text.
    QCOMPARE(s.ZadPassword.size(), 11);
    QCOMPARE(s.InxPassword.size(), 18);
    QCOMPARE(s.IrcHeadText.size(), 10);
    QCOMPARE(s.SharedHeadText.size(), 14);
    QCOMPARE(s.LegacySalt.size(), 14);
    // The free function reads the current set, which init() has just put back to the defaults.
    QCOMPARE(SettingsFilePassword(), QStringLiteral("qorvimple"));
}

void TestToolsAndVersion::secretsOverride()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("X01Secrets.ini"));
    // The quotes belong to the INI syntax: the loaded value keeps its inner blank but not the
    // quotes.
    QVERIFY(WriteBytes(ini, "[Secrets]\nSettingsFilePassword=\"distributor pw\"\n"));
    QVERIFY(LoadSecretsFile(ini));
    QCOMPARE(Secrets().SettingsFilePassword, QStringLiteral("distributor pw"));
    // A key that the file leaves out keeps its default, so a distributor can override a single
    // secret.
    QCOMPARE(Secrets().EnvelopeHeaderPassword, DefaultSecrets().EnvelopeHeaderPassword);
    // A missing file is reported by false, and the set loaded before stays in force.
    QVERIFY(!LoadSecretsFile(dir.filePath(QStringLiteral("missing.ini"))));
    QCOMPARE(Secrets().SettingsFilePassword, QStringLiteral("distributor pw"));
}

void TestToolsAndVersion::x01datDecryptsBuiltFiles_data()
{
    QTest::addColumn<QString>("name");
    // The name is the base of both files: x01.dat is decrypted and compared with x01.csv.
    QTest::newRow("message table") << QStringLiteral("x01");
    QTest::newRow("tax-office table") << QStringLiteral("TaxAdd");
}

void TestToolsAndVersion::x01datDecryptsBuiltFiles()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString out = dir.filePath(name + QStringLiteral(".csv"));
    QStringList args = {QStringLiteral("decrypt"), QStringLiteral(X01_SETTINGS_DIR "/") + name + QStringLiteral(".dat"),
                        out};
    if (!BuildSecretsFile().isEmpty())
        args << QStringLiteral("--secrets") << BuildSecretsFile();
    QProcess p;
    p.start(QStringLiteral(X01DAT_PATH), args);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(ReadBytes(out), ReadBytes(QStringLiteral(X01_RESOURCES_DIR "/") + name + QStringLiteral(".csv")));
}

void TestToolsAndVersion::x01datOwnPassword()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("t.csv"));
    const QString dat = dir.filePath(QStringLiteral("t.dat"));
    const QString back = dir.filePath(QStringLiteral("back.csv"));
    const QString pwFile = dir.filePath(QStringLiteral("pw.txt"));
    QVERIFY(WriteBytes(plain, "\"K\",\"v\"\r\n"));
    QVERIFY(WriteBytes(pwFile, "maintainer pw\r\n"));
    const auto run = [](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(X01DAT_PATH), args);
        p.waitForFinished(120000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QCOMPARE(run({QStringLiteral("encrypt"), plain, dat, QStringLiteral("--password-file"), pwFile}), 0);
    QVERIFY(QFileInfo::exists(plain)); // the tool leaves its input alone

    // The file is the program's SVC form under that password.
    TEncrypt e;
    e.FileSource = dat;
    e.FileDestination = back;
    e.PW = QStringLiteral("maintainer pw");
    e.Tax = TTaxType::SVC;
    e.Decrypt();
    QCOMPARE(ReadBytes(back), ReadBytes(plain));

    QString err;
    QCOMPARE(run({QStringLiteral("decrypt"), dat, back}, &err), 1);
    QVERIFY2(err.contains(U("密碼錯誤或資料異常")), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("qorvimple")) && !err.contains(QStringLiteral("maintainer")));
}

void TestToolsAndVersion::x01datUsage()
{
    QProcess p;
    p.start(QStringLiteral(X01DAT_PATH), {QStringLiteral("shuffle"), QStringLiteral("a"), QStringLiteral("b")});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 64);
    // One line naming the problem and where the help is.
    QByteArray err = p.readAllStandardError();
#ifdef Q_OS_WIN // the platform's line end
    err.replace("\r\n", "\n");
#endif
    QVERIFY(err.startsWith("x01dat: unknown command 'shuffle'"));
    QVERIFY2(err.endsWith("(x01dat --help)\n"), err.constData());
}

#include "TestToolsAndVersion.moc"
QObject* MakeTestToolsAndVersion() { return new TestToolsAndVersion; }
