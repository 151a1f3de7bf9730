// Files that cannot be deciphered, through both programs' readings of an enciphered filing: the verification run
// says "X01檔讀檔失敗！", the printing console (and x01check --label) the envelope's own message, and neither
// blames a change of size on a file that never changed. A file that really changed still gets that message.
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "reports/VerifyPrintCore.h"
#include "services/AESEncrypt.h"
#include "services/ChosenFile.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Both the number the envelopes are enciphered with and the default answer at the prompt, so a row
// fails for its damage and not for its password unless it passes another number.
const QString kVan = QStringLiteral("A12345678");
const QString kReadFailed = QStringLiteral("X01檔讀檔失敗！");
// The next three are the legacy reader's messages and the two after them the AES reader's. A file
// counts as legacy unless it starts with "AES", so damage to that mark changes which group is
// expected.
const QString kLengthError = QStringLiteral("Encry Data length error!!");
const QString kNotEnough = QStringLiteral("Encry Data is not enough!!At least 48 bytes !!");
const QString kLegacyData = QStringLiteral("Password or Data is error!!");
const QString kFormat = QStringLiteral("格式錯誤，解密失敗！");
const QString kPassword = QStringLiteral("密碼錯誤，解密失敗！");
// Only a fragment of the change message: one test looks for it after the file's path, another
// checks that it is absent from the whole error output.
const QString kChangedText = QStringLiteral("在讀取時大小改變");

QByteArray cleanSample() { return readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")); }

// The clean sample's detail lines repeated until the file holds `bytes`.
QByteArray largeSample(qsizetype bytes)
{
    const QByteArray clean = cleanSample();
    // Drops the first line, so the repeats add detail lines without a second heading. What follows
    // that line must not be empty, or the loop below would not end.
    const QByteArray details = clean.mid(clean.indexOf('\n') + 1);
    QByteArray out = clean;
    while (out.size() < bytes)
        out += details;
    // At least `bytes` long, since whole blocks of detail lines are added: the result may
    // overshoot by less than one block.
    return out;
}

// Enciphers `plain` under `number` in one of the two formats, with FixedCBC choosing the legacy
// one. The password goes through ToAnsi, as it does on the reading side in bothReadings; a
// different conversion there could turn a damage row into a wrong password.
QByteArray envelope(const QByteArray& plain, bool legacy, const QString& number = kVan)
{
    TAESEncrypt writer;
    writer.FixedCBC = legacy;
    writer.PW = Platform::ToAnsi(number);
    writer.EncryptByString(plain);
    return writer.getString();
}

// The legacy reader's verdict on a damaged file of this size that does not start with "AES".
QString legacyVerdict(qsizetype size) { return size % 16 ? kLengthError : size < 48 ? kNotEnough : kLegacyData; }

// Noise from a fixed seed, so a failing row fails again with the same bytes. The size alone then
// decides the verdict: 50 bytes leave 2 over a multiple of 16 and give the length error, 32 are
// too few, 48 reach the data error.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(random.bounded(256));
    // A chance "AES" at the start would send the bytes to the other reader and make legacyVerdict
    // the wrong expectation.
    if (out.startsWith("AES"))
        out[0] = 'a';
    return out;
}

// Works on its own copy, so the caller's envelope stays whole for the next row. The size is kept
// and one bit changes: 'E' (0x45) becomes 'A' (0x41), which turns the mark "AES" into "AAS". `at`
// must lie inside the array.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x04);
    return bytes;
}

// Answers the number prompt after appending to the chosen file: the file changes after it was taken.
class GrowingPrompter : public ScriptedPrompter
{
public:
    QString file;
    std::optional<QString> askTaxRegistrationNumber() override
    {
        // The file object is closed, and its buffer written, when this method returns, so the
        // longer file is on disk before the caller gets the number.
        QFile f(file);
        if (f.open(QIODevice::Append))
            f.write("12345675|0000099|1|\r\n");
        return ScriptedPrompter::askTaxRegistrationNumber();
    }
};
} // namespace

// Each row damages an envelope in memory, writes it to a fresh tree and has it read by the
// component itself, the verification run and the printing console. The component's message is
// checked first, so the console is then held to a text known to be right for those bytes. Two
// further tests cover a file that grows during the prompt and the real program run as a process.
// The tree and the path override live from init to cleanup, and the data functions run before
// init, so they may not use either.
class TestDamagedEnvelopes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bothReadings_data();
    void bothReadings();
    void fileThatReallyChanged_data();
    void fileThatReallyChanged();
    void x01checkBothWays();

private:
    // Returns an empty string when the file can't be written; callers check that before reading.
    QString chooseFile(const QByteArray& content);
    // Held by pointer so that init can give each row a new folder and cleanup can delete it with
    // all its contents.
    std::unique_ptr<QTemporaryDir> m_tree;
    QString m_bin;
};

void TestDamagedEnvelopes::init()
{
    m_tree = std::make_unique<QTemporaryDir>();
    m_bin = m_tree->path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(m_bin));
    // Nothing is created under this name; only the path counts, and it puts the program's own
    // folder inside the tree.
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("/Quarnel"));
}

void TestDamagedEnvelopes::cleanup()
{
    // The override goes first, so that it never names a folder already deleted.
    Platform::SetExecutablePathOverride({});
    m_tree.reset();
}

QString TestDamagedEnvelopes::chooseFile(const QByteArray& content)
{
    const QString chosen = m_tree->filePath(QStringLiteral("filings/12345675.X01"));
    return writeFile(chosen, content) ? chosen : QString();
}

void TestDamagedEnvelopes::bothReadings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("number");  // typed at the prompt
    QTest::addColumn<QString>("message"); // the envelope's own

    const QByteArray aes = envelope(cleanSample(), false);
    const QByteArray legacy = envelope(cleanSample(), true);
    // Values must be streamed in the order of the columns above. `number` comes last here so that
    // most rows can leave it out.
    const auto row = [](const QString& name, const QByteArray& content, const QString& message,
                        const QString& number = kVan) {
        QTest::newRow(qPrintable(name)) << content << number << message;
    };

    // Cut short: every length up to 64, around the AES separators, one block short, one byte short.
    for (qsizetype n = 0; n <= 64; ++n) {
        // Lengths 0, 16 and 32 are multiples of 16 below 48 and give kNotEnough; 48 and 64 pass
        // both size checks and fail as data; the rest give the length error.
        row(QStringLiteral("legacy cut to %1").arg(n), legacy.left(n), legacyVerdict(n));
        // With fewer than three bytes the mark is incomplete, so the file is judged as legacy: 0
        // bytes are not enough, 1 or 2 are a wrong length.
        row(QStringLiteral("aes cut to %1").arg(n), aes.left(n), n < 3 ? legacyVerdict(n) : kFormat);
    }
    // Two cuts for each comma: `at` drops the separator and leaves a part missing, `at + 1` keeps
    // it and leaves the part after it empty.
    for (qsizetype at = aes.indexOf(','); at >= 0; at = aes.indexOf(',', at + 1))
        for (qsizetype n : {at, at + 1})
            row(QStringLiteral("aes cut to %1, at a separator").arg(n), aes.left(n), kFormat);
    // Still a multiple of 16 and not below 48, so the size checks pass and the fault shows only in
    // the data.
    row(QStringLiteral("legacy one block short"), legacy.chopped(16), kLegacyData);
    // Half, rounded down to whole blocks: 1040 bytes give 32 * 16 = 512. A plain half could end
    // inside a block and give the length error instead.
    row(QStringLiteral("legacy half"), legacy.left(legacy.size() / 32 * 16), kLegacyData);
    row(QStringLiteral("legacy one byte short"), legacy.chopped(1), kLengthError);
    row(QStringLiteral("aes one block short"), aes.chopped(16), kFormat);
    row(QStringLiteral("aes one byte short"), aes.chopped(1), kFormat);
    // The shortest legacy envelope is 64 bytes (48 of content, its CRC text, 8 of padding).
    row(QStringLiteral("legacy shortest, one block short"), envelope(cleanSample().left(48), true).chopped(16),
        kLegacyData);

    // One bit flipped.
    const qsizetype header = aes.indexOf(',', 4) + 1;
    // The body follows the last comma and the header the second one, so the midpoints used below
    // fall inside the part that the row names.
    const qsizetype body = aes.lastIndexOf(',') + 1;
    // Without its mark the envelope is read as legacy, and its size decides the message.
    row(QStringLiteral("aes bit in the mark"), flipped(aes, 1), legacyVerdict(aes.size()));
    row(QStringLiteral("aes bit in the CRC"), flipped(aes, 6), kFormat);
    row(QStringLiteral("aes bit in the header"), flipped(aes, (header + body) / 2), kFormat);
    row(QStringLiteral("aes bit in the body"), flipped(aes, (body + aes.size()) / 2), kFormat);
    row(QStringLiteral("aes bit in the last character"), flipped(aes, aes.size() - 1), kFormat);
    row(QStringLiteral("legacy bit in the first block"), flipped(legacy, 3), kLegacyData);
    row(QStringLiteral("legacy bit in the body"), flipped(legacy, legacy.size() / 2), kLegacyData);
    // The last 16 bytes are the final block, so 20 from the end lies in the block before it.
    row(QStringLiteral("legacy bit in the CRC block"), flipped(legacy, legacy.size() - 20), kLegacyData);
    row(QStringLiteral("legacy bit in the padding"), flipped(legacy, legacy.size() - 1), kLegacyData);

    // Bytes added.
    row(QStringLiteral("aes and one byte"), aes + "x", kFormat);
    row(QStringLiteral("aes and a fifth part"), aes + ",x", kFormat);
    row(QStringLiteral("legacy and one byte"), legacy + "x", kLengthError);
    // Adding a full block keeps the size a multiple of 16; the single byte in the row above does
    // not.
    row(QStringLiteral("legacy and one block"), legacy + QByteArray(16, '\x05'), kLegacyData);
    row(QStringLiteral("legacy twice"), legacy + legacy, kLegacyData);

    // Not an envelope at all.
    for (const qsizetype size : {16, 32, 47, 48, 50, 100, (1 << 20) + 1})
        row(QStringLiteral("random %1 bytes").arg(size), randomBytes(size, quint32(size)), legacyVerdict(size));
    // Converting from UTF-8 can change the number of bytes, so the verdict is taken from the
    // converted size.
    const QByteArray big5 = Platform::ToAnsi(QString::fromUtf8(cleanSample()));
    row(QStringLiteral("Big5 text"), big5, legacyVerdict(big5.size()));
    // Eight digits replace eight, so the size is that of the sample, which x01checkBothWays relies
    // on. The number inside no longer agrees with the file name 12345675.X01.
    const QByteArray renamed = QByteArray(cleanSample()).replace("12345675", "12345683");
    row(QStringLiteral("plain filing of another number"), renamed, legacyVerdict(renamed.size()));
    // Three bytes in front move the mark away from the start, so even the AES envelope is judged
    // as legacy. The legacy one becomes a multiple of 16 plus 3, hence its length error.
    const QByteArray bom = "\xEF\xBB\xBF";
    row(QStringLiteral("BOM before an aes envelope"), bom + aes, legacyVerdict(bom.size() + aes.size()));
    row(QStringLiteral("BOM before a legacy envelope"), bom + legacy, kLengthError);
    row(QStringLiteral("AEZ"), "AEZ" + aes.mid(3), legacyVerdict(aes.size()));

    // Over the reader's first piece of 1 MiB: the fault is found long before the end.
    const QByteArray large = envelope(largeSample(3 << 19), false);
    // 3 << 19 is 1.5 MiB; this makes sure that the envelope too reaches past the first piece.
    QVERIFY(large.size() > (3 << 19));
    const qsizetype largeBody = large.lastIndexOf(',') + 1;
    row(QStringLiteral("aes over 1 MiB, a comma early in the body"),
        large.left(largeBody + 100) + ',' + large.mid(largeBody + 100), kFormat);
    row(QStringLiteral("aes over 1 MiB, twice"), large + large, kFormat);
    // The envelope is undamaged, so the AES reader can tell a wrong password from a wrong format.
    // The legacy reader has one message for both, as the last row shows.
    row(QStringLiteral("aes over 1 MiB, wrong number"), large, kPassword, QStringLiteral("B87654321"));

    row(QStringLiteral("aes, wrong number"), aes, kPassword, QStringLiteral("B87654321"));
    row(QStringLiteral("legacy, wrong number"), legacy, kLegacyData, QStringLiteral("B87654321"));
}

void TestDamagedEnvelopes::bothReadings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, number);
    QFETCH(QString, message);

    // The message is the envelope's own, as the component gives it for these bytes.
    TAESEncrypt reader;
    reader.PW = Platform::ToAnsi(number);
    try {
        reader.DecryptByString(content);
        // Reached only if deciphering succeeds, which would make the row's expectation meaningless
        // for the two readings below.
        QFAIL("the envelope was read");
    } catch (const EAppError& e) {
        QCOMPARE(e.Text(), message);
    }

    const QString chosen = chooseFile(content);
    QVERIFY(!chosen.isEmpty());
    {
        // The verification run.
        ScriptedPrompter prompter;
        // Each reading has a prompter of its own with one number queued, so neither uses up the
        // other's answer or sees its message boxes.
        prompter.vans.push_back(number);
        PrompterScope scope(prompter);
        TVerificationSetup setup;
        const VerifyReport report = setup.Run().Run(chosen);
        QCOMPARE(OutcomeName(report.outcome), QStringLiteral("unreadable"));
        QStringList shown;
        for (const PromptCall& call : prompter.messageBoxes())
            shown << call.text;
        // Comparing the whole list also fails on a second box, or on none.
        QCOMPARE(shown, QStringList{kReadFailed});
        // Hidden files are listed too, so a leftover temporary copy can't go unnoticed.
        QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    {
        // The printing console's reading.
        ScriptedPrompter prompter;
        prompter.vans.push_back(number);
        PrompterScope scope(prompter);
        TdmAllPages dm;
        TVerifyPrintCore console(dm);
        QString raised;
        try {
            console.ReadFilingFile(chosen);
        } catch (const EAppError& e) {
            raised = e.Text();
        }
        // `raised` stays empty when nothing is thrown, so a reading that wrongly succeeds fails
        // here.
        QCOMPARE(raised, message);
        QVERIFY(!console.Loaded());
        QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // Neither reading may alter the chosen file, damaged or not.
    QVERIFY(readFile(chosen) == content);
}

void TestDamagedEnvelopes::fileThatReallyChanged_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray aes = envelope(cleanSample(), false);
    QTest::newRow("aes, whole") << aes;
    // The cut envelopes would earn a message of their own if they had stayed still; the change has
    // to win over it.
    QTest::newRow("aes, cut") << aes.left(aes.size() / 2);
    QTest::newRow("legacy, whole") << envelope(cleanSample(), true);
    QTest::newRow("legacy, 32 bytes") << envelope(cleanSample(), true).left(32);
}

void TestDamagedEnvelopes::fileThatReallyChanged()
{
    // Appended to after it was chosen, while the number is asked: both readings say so, whatever the envelope.
    QFETCH(QByteArray, content);
    const QString chosen = chooseFile(content);
    QVERIFY(!chosen.isEmpty());
    const QString changed =
        QStringLiteral("媒申檔案：") + QDir::toNativeSeparators(chosen) + QStringLiteral("  ") + kChangedText;
    {
        GrowingPrompter prompter;
        prompter.file = chosen;
        prompter.vans.push_back(kVan);
        PrompterScope scope(prompter);
        TVerificationSetup setup;
        const VerifyReport report = setup.Run().Run(chosen);
        QCOMPARE(OutcomeName(report.outcome), QStringLiteral("unreadable"));
        QCOMPARE(prompter.messageBoxes().size(), 1);
        // The size passed is the one before the prompter appended its line, the size at which the
        // file was chosen.
        QCOMPARE(prompter.messageBoxes().first().text, FileChangedMessage(chosen, content.size()));
        QVERIFY(prompter.messageBoxes().first().text.startsWith(changed));
    }
    // The first reading left the file one line longer. Writing it anew gives the console the same
    // starting size, which the message expected below depends on.
    QVERIFY(writeFile(chosen, content));
    {
        GrowingPrompter prompter;
        prompter.file = chosen;
        prompter.vans.push_back(kVan);
        PrompterScope scope(prompter);
        TdmAllPages dm;
        TVerifyPrintCore console(dm);
        QString raised;
        try {
            console.ReadFilingFile(chosen);
        } catch (const EAppError& e) {
            raised = e.Text();
        }
        QCOMPARE(raised, FileChangedMessage(chosen, content.size()));
    }
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestDamagedEnvelopes::x01checkBothWays()
{
    // The real x01check in an installation tree of its own, all files in one run each way.
    const QString program = m_bin + QStringLiteral("/" X01_CHECK_NAME);
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), program));
    // The program runs from the tree, so its settings files have to lie beside it.
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + u'/' + name));
    QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QByteArray large = envelope(largeSample(3 << 19), false);
    // One case for each envelope message that kVan can bring out here except the data error,
    // unless the sample's size leads to it. The order matters: both runs are compared with it
    // position by position.
    const QList<std::pair<QByteArray, QString>> cases = {
        {envelope(cleanSample(), true).left(32), kNotEnough},
        {QByteArray(cleanSample()).replace("12345675", "12345683"), legacyVerdict(cleanSample().size())},
        {large + large, kFormat},
        {randomBytes(50, 50), kLengthError},
    };
    QStringList files;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // The files share one name, so each needs a folder of its own.
        files << m_tree->filePath(QStringLiteral("case%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(), cases[i].first));
    }

    QProcess verify;
    verify.start(program, QStringList{QStringLiteral("--json"), QStringLiteral("--van"), kVan} + files);
    QVERIFY(verify.waitForFinished(60000));
    QCOMPARE(verify.exitCode(), 3);
    // Trimming removes the final line break, which would otherwise give an empty last entry and
    // one line too many.
    const QList<QByteArray> lines = verify.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), files.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line that isn't a JSON object gives an empty one, and the next comparison fails.
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(line.value(QStringLiteral("file")).toString(), files[i]);
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
        const QJsonArray messages = line.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("text")).toString(), kReadFailed);
    }

    QTemporaryDir out;
    QProcess label;
    label.start(program, QStringList{QStringLiteral("--label"), QStringLiteral("--out"), out.path(),
                                     QStringLiteral("--van"), kVan} +
                             files);
    QVERIFY(label.waitForFinished(60000));
    QCOMPARE(label.exitCode(), 3);
    QCOMPARE(label.readAllStandardOutput(), QByteArray()); // no PDF named
    // One box a file, in order, each naming its file, with the envelope's message.
    const QString errors = QString::fromUtf8(label.readAllStandardError());
    QStringList boxes;
    for (const QString& line : errors.split(u'\n'))
        if (line.startsWith(QStringLiteral("x01check: ")) && line.contains(QStringLiteral(": [")))
            boxes << line.left(line.indexOf(QStringLiteral(": [")) + 2) +
                         line.mid(line.indexOf(QStringLiteral("] ")) + 2).trimmed();
    QStringList expected;
    qsizetype i = 0;
    for (const auto& [content, message] : cases)
        expected << QStringLiteral("x01check: ") + QDir::toNativeSeparators(files.at(i++)) + QStringLiteral(": ") +
                        message;
    QCOMPARE(boxes, expected);
    // Looks through the whole error output, including lines that the loop passed over.
    QVERIFY2(!errors.contains(kChangedText), qPrintable(errors));
    QVERIFY(QDir(out.path()).isEmpty());
    // Checked once, after both runs. A folder that was not created has no entries and passes as
    // well.
    QDirIterator scratch(m_bin + QStringLiteral("/Temp"), QDir::Files | QDir::Hidden);
    QVERIFY(!scratch.hasNext());
}

// No window system is needed, but the core application is, for the child processes.
QTEST_GUILESS_MAIN(TestDamagedEnvelopes)
#include "TestDamagedEnvelopes.moc"
