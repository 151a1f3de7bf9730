// The filing file envelope deciphered as a stream from a file: the same bytes and the same messages as
// the in-memory reading, pieces of any size for the Base64 decoder, a source that changes size while read,
// and a memory use that does not grow with the file.
#include "TestUtil.h"
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/CRC32.h"
#include "services/ChosenFile.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Both the password the envelopes are sealed with and the number given to `DecryptFilingFile`, so
// a refusal in these tests comes from the file's content, never from a wrong password.
const QByteArray kNumber = "A12345678";

// Builds plain text of at least `bytes` bytes from a 37-byte head and whole 82-byte lines, so the
// result may run past the request by less than one line: `Filing(5000)` adds 61 lines and gives
// 5039 bytes. A caller that needs an exact length cuts it with `left`.
QByteArray Filing(qsizetype bytes)
{
    const QByteArray head = "12345675|A000000|0|114|" + U("興建營運").toUtf8() + "\r\n";
    QByteArray line = "12345675|1|1|000001|" + QByteArray(60, '9') + "\r\n";
    QByteArray out = head;
    // Room for the last line's overshoot too, so the 48 MiB fixture is built without growing the
    // buffer again.
    out.reserve(bytes + line.size());
    while (out.size() < bytes)
        out += line;
    return out;
}

// Seals `plain` under `kNumber`. The format flag and the password must be set before
// `EncryptByString`, which uses them.
QByteArray Envelope(const QByteArray& plain, bool legacy)
{
    TAESEncrypt w;
    w.FixedCBC = legacy;
    w.PW = kNumber;
    w.EncryptByString(plain);
    return w.getString();
}

// `error` gets the message of the exception, or "<no error>". The returned bytes mean something
// only in the latter case.
QByteArray InMemory(const QByteArray& file, QString& error)
{
    TAESEncrypt r;
    r.PW = kNumber;
    error = ErrorOf([&] { r.DecryptByString(file); });
    return r.getString();
}

// The AES envelope read as one text, the way the format is written down: split, checked and decoded whole.
QString WholeTextRead(const QByteArray& file, QByteArray& plain)
{
    const QString format = U("格式錯誤，解密失敗！");
    const QString password = U("密碼錯誤，解密失敗！");
    plain.clear();
    QList<QByteArray> parts = SplitQuotedCommas(file);
    // The first part is counted but its content is never compared, which is what lets
    // `pieceBoundaries_data` pad it freely.
    if (!file.contains(',') || parts.size() != 4)
        return format;
    // Line ends are dropped before the CRC is taken, so a wrapped envelope has the same CRC as an
    // unwrapped one.
    for (int k = 1; k < 4; ++k)
        parts[k].replace("\r", "").replace("\n", "");
    // The CRC covers header and body joined by their comma. It is checked before either is
    // decoded, so ordinary damage gives the format message and not the password one.
    if (TCRC32::CrcTextOf(parts[2] + ',' + parts[3]) != parts[1])
        return format;
    TAESHeader header;
    const QString headerError = ErrorOf([&] { header.ReadHeader(parts[2]); });
    if (headerError != QStringLiteral("<no error>"))
        return headerError;
    // Here the CRC has already matched, so a body that is not Base64 gets the password message.
    const std::optional<QByteArray> cipher = X01Crypto::Base64Decode(parts[3]);
    if (!cipher)
        return password;
    TAESCrypto aes;
    aes.SetPasswordAnsi(kNumber);
    QByteArray text;
    // The order matters: `text` is set only when `Decrypt` did not throw, and the header's CRC of
    // the plain text is then compared with it.
    if (ErrorOf([&] { text = aes.Decrypt(*cipher); }) != QStringLiteral("<no error>") ||
        TCRC32::CrcOf(text) != header.PlainCRC())
        return password;
    plain = text;
    return QStringLiteral("<no error>");
}

} // namespace

class TestEnvelopeStream : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so all of them start from
    // the same secrets.
    void init() { SetSecrets(DefaultSecrets()); }
    void sameAsInMemory_data();
    void sameAsInMemory();
    void base64InPieces();
    void pieceBoundaries_data();
    void pieceBoundaries();
    void sourceChangedSize();
    void runScratchName();
    void memoryStaysSmall_data();
    void memoryStaysSmall();
};

void TestEnvelopeStream::sameAsInMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray aes = Envelope(Filing(5000), false);
    const QByteArray legacy = Envelope(Filing(5000), true);
    QTest::newRow("aes") << aes;
    QTest::newRow("legacy") << legacy;
    // The first four bytes, "AES,", are left out of the replacement: the marker itself begins with
    // an A and would be broken by a line end.
    QTest::newRow("aes, lines wrapped") << aes.left(4) + aes.mid(4).replace("A", "A\r\n");
    QTest::newRow("aes, quoted body") << aes.left(aes.lastIndexOf(',') + 1) + '"' + aes.mid(aes.lastIndexOf(',') + 1) +
                                             '"';
    QTest::newRow("aes, five parts") << aes + ",x";
    QTest::newRow("aes, cut") << aes.left(aes.size() - 7);
    // Sixteen bytes fewer, so a length that was a multiple of 16 remains one and the cut cannot be
    // told from the length alone.
    QTest::newRow("legacy, cut to blocks") << legacy.left(legacy.size() - 16);
    // `Filing(48)` gives 119 bytes, the head and one line; `left` brings it to exactly 48, three
    // blocks of 16.
    QTest::newRow("legacy, shortest") << Envelope(Filing(48).left(48), true);
    // Damage at spread places, each one read both ways.
    QRandomGenerator random(7);
    for (int i = 0; i < 24; ++i) {
        QByteArray damaged = (i % 2) ? aes : legacy;
        const qsizetype at = random.bounded(qsizetype(damaged.size()));
        // Flips exactly one bit, so the byte is certain to differ from the original. Odd rows
        // damage the AES envelope, even rows the legacy one.
        damaged[at] = char(damaged[at] ^ (1 << random.bounded(8)));
        QTest::addRow("damaged %d at %lld", i, qlonglong(at)) << damaged;
    }
}

void TestEnvelopeStream::sameAsInMemory()
{
    QFETCH(QByteArray, file);
    QString memoryError;
    const QByteArray memory = InMemory(file, memoryError);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("12345675.X01"));
    const QString target = dir.filePath(QStringLiteral("plain"));
    QVERIFY(WriteBytes(source, file));
    const QString fileError =
        ErrorOf([&] { DecryptFilingFile(source, target, QString::fromLatin1(kNumber), file.size()); });
    QCOMPARE(fileError, memoryError);
    // The target did not exist before the call, so after a refusal it must not exist either: no
    // partly deciphered text may stay behind.
    if (fileError == QStringLiteral("<no error>"))
        QCOMPARE(ReadBytes(target), memory);
    else
        QVERIFY(!QFileInfo::exists(target));
    // Source and target after a success, the source alone after a refusal; a leftover working file
    // would raise the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), fileError == QStringLiteral("<no error>") ? 2 : 1);
}

void TestEnvelopeStream::base64InPieces()
{
    // The streaming decoder against Base64Decode, over texts from a small alphabet that makes every rule
    // of the format come up, cut into random pieces.
    const QByteArray alphabet = "AQgw+/==9-\t ";
    QRandomGenerator random(11);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        const int length = random.bounded(25);
        // '=' stands twice in the alphabet and so comes up twice as often, which gives more texts
        // with padding, in right and wrong places.
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(qsizetype(alphabet.size()))];
        const std::optional<QByteArray> whole = X01Crypto::Base64Decode(text);
        X01Crypto::TBase64StreamDecoder decoder;
        QByteArray out;
        // Pieces are 1 to 10 characters long, so a group of four is often split between calls. An
        // empty text makes no call to `Add`, and `Finish` alone has to agree with `Base64Decode`.
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype n = std::min<qsizetype>(text.size() - at, 1 + random.bounded(10));
            decoder.Add(text.constData() + at, n, out);
            at += n;
        }
        QVERIFY2(decoder.Finish() == whole.has_value(), text.constData());
        // For a refused text only the verdict is compared; what the decoder had put into `out` by
        // then does not count.
        if (whole)
            QCOMPARE(out, *whole);
    }
}

void TestEnvelopeStream::pieceBoundaries_data()
{
    // The reader takes the file in pieces of 1 MiB. The envelope's first comma part is never looked at, so filling
    // it moves any place of a small envelope onto a piece boundary: the byte at `at` lands at the boundary + d.
    QTest::addColumn<QByteArray>("file");
    constexpr qsizetype kPiece = 1 << 20;
    const QByteArray plain = Filing(20000);
    const QByteArray aes = Envelope(plain, false);
    const qsizetype body = aes.lastIndexOf(',') + 1;
    // Puts the padding after the first three bytes, so `at` must be 3 or more. For the first
    // comma, `at` = 3 and d = -1, that is 1048576 - 1 - 3 = 1048572 bytes of 'x', and the comma
    // lands at 1048575, the last byte of the first piece.
    const auto moved = [&](const QByteArray& file, qsizetype at, int d) {
        return file.left(3) + QByteArray(kPiece + d - at, 'x') + file.mid(3);
    };
    const auto rows = [&](const char* name, const QByteArray& file, qsizetype at) {
        // With -1 the byte ends the first piece and with 0 it begins the second; the others put
        // its neighbours at the boundary.
        for (int d : {-2, -1, 0, 1, 2})
            QTest::addRow("%s, %+d", name, d) << moved(file, at, d);
    };
    rows("first comma", aes, 3);
    rows("second comma", aes, aes.indexOf(',', 4));
    rows("third comma", aes, body - 1);
    // 400 is a multiple of four, so the boundary falls before a Base64 group for r = 0 and after
    // its first, second or third character for r = 1 to 3.
    for (int r = 0; r < 4; ++r)
        QTest::addRow("quantum place %d", r) << moved(aes, body + 400 + r, 0);
    // The line end goes in after 401 characters, inside a group of four. With d = -1 the CR ends
    // one piece and the LF begins the next.
    const QByteArray wrapped = aes.left(body + 401) + "\r\n" + aes.mid(body + 401);
    rows("CR LF in the body", wrapped, body + 401);
    rows("lone CR in the body", aes.left(body + 401) + "\r" + aes.mid(body + 401), body + 401);
    // The opening quote is at `body` and 500 characters follow it, so the closing quote is at
    // `body + 501`.
    const QByteArray quoted = aes.left(body) + '"' + aes.mid(body, 500) + '"' + aes.mid(body + 500);
    rows("opening quote", quoted, body);
    rows("closing quote, body after it", quoted, body + 501);
    const QByteArray quotedLineEnd = aes.left(body) + '"' + aes.mid(body, 500) + "\"\r\n" + aes.mid(body + 500);
    rows("closing quote, CR LF after it", quotedLineEnd, body + 501);
    // The CRC made anew, so that the reading goes on past it: a doubled quote is a quote inside the part, and a
    // comma after it still belongs to the part.
    const auto newCrc = [&](const QByteArray& file) {
        QList<QByteArray> parts = SplitQuotedCommas(file);
        for (QByteArray& part : parts)
            part.replace("\r", "").replace("\n", "");
        // Everything from the second comma on is kept as it was, quotes included. Places computed
        // for the old file hold for the new one only while both CRC texts have the same length.
        return "AES," + TCRC32::CrcTextOf(parts[2] + ',' + parts[3]) + file.mid(file.indexOf(',', 4));
    };
    const QByteArray doubled = aes.left(body) + '"' + aes.mid(body, 500) + "\"\",x" + aes.mid(body + 500) + '"';
    rows("doubled quote, then a comma", newCrc(doubled), body + 501);
    const qsizetype second = aes.indexOf(',', 4);
    const QByteArray crc = aes.mid(4, second - 4);
    // The header runs from `second + 1` up to the third comma at `body - 1`, hence the length
    // `body - second - 2`. The closing quote of the CRC is at 5 + its length: four bytes of "AES,"
    // and the opening quote come before it.
    const QByteArray quotedCrc =
        "AES,\"" + crc + "\",\"" + aes.mid(second + 1, body - second - 2) + "\"," + aes.mid(body);
    rows("quoted CRC and header", quotedCrc, 5 + crc.size());
    rows("fifth part", aes + ",x", aes.size());
    rows("padding", aes, aes.size() - 1);
    // Two characters are gone, so `size - 3` is the last byte left, and the file ends within two
    // bytes of the boundary.
    rows("cut in a quantum", aes.left(aes.size() - 2), aes.size() - 3);
}

void TestEnvelopeStream::pieceBoundaries()
{
    QFETCH(QByteArray, file);
    QByteArray expected;
    // The expected result comes from the reading that holds the whole text at once and so knows no
    // piece boundaries.
    const QString expectedError = WholeTextRead(file, expected);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("12345675.X01"));
    const QString target = dir.filePath(QStringLiteral("plain"));
    QVERIFY(WriteBytes(source, file));
    QCOMPARE(ErrorOf([&] { DecryptFilingFile(source, target, QString::fromLatin1(kNumber), file.size()); }),
             expectedError);
    if (expectedError == QStringLiteral("<no error>"))
        QCOMPARE(ReadBytes(target), expected);
}

void TestEnvelopeStream::sourceChangedSize()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("12345675.X01"));
    const QString target = dir.filePath(QStringLiteral("plain"));
    const QByteArray file = Envelope(Filing(3000), false);
    QVERIFY(WriteBytes(source, file));
    const QString number = QString::fromLatin1(kNumber);
    // The file stays the same and the size told to the call is wrong, 16 bytes too small or too
    // large, which looks the same as a file that changed after it was measured. The message must
    // carry the size that was told.
    for (qint64 size : {file.size() - 16, file.size() + 16}) {
        QCOMPARE(ErrorOf([&] { DecryptFilingFile(source, target, number, size); }), FileChangedMessage(source, size));
        QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(ErrorOf([&] { DecryptFilingFile(dir.path(), target, number, 0); }), NotRegularFileMessage(dir.path()));
    // A destination whose folder is a file: the folder is named, not the filing.
    const QString blocked = dir.filePath(QStringLiteral("Temp"));
    QVERIFY(WriteBytes(blocked, "in the way"));
    const QString message = ErrorOf([&] { DecryptFilingFile(source, blocked + QStringLiteral("/PIAX1"), number); });
    // `FolderWriteProblem` is dereferenced unchecked, so it must be asked while the plain file
    // still stands in the folder's place and there is a problem to return.
    QCOMPARE(message, FolderNotWritableMessage(blocked, *Platform::FolderWriteProblem(blocked)));
}

void TestEnvelopeStream::memoryStaysSmall_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("aes") << false;
    QTest::newRow("legacy") << true;
}

void TestEnvelopeStream::memoryStaysSmall()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine: peaks say nothing about the decipher here");
#endif
#ifdef Q_OS_LINUX
    // Read in memory, a 64 MB envelope took about four times its size; as a stream the peak is that of a
    // tiny envelope plus a few buffers.
    QFETCH(bool, legacy);
    QTemporaryDir dir;
    // Measures in a child process, because this one holds the plain text and the envelope in
    // memory itself. A negative result tells which step failed: -1 writing the source, -2 the
    // probe, -3 the deciphered bytes.
    const auto peakKiB = [&](const QByteArray& plain) -> qint64 {
        const QString source = dir.filePath(QStringLiteral("12345675.X01"));
        const QString target = dir.filePath(QStringLiteral("plain"));
        // Without this the second measurement could find the first one's output.
        QFile::remove(target);
        if (!WriteBytes(source, Envelope(plain, legacy)))
            return -1;
        QProcess probe;
        probe.start(QStringLiteral(X01_DECIPHER_PROBE), {source, target, QString::fromLatin1(kNumber)});
        if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
            return -2;
        if (QCryptographicHash::hash(ReadBytes(target), QCryptographicHash::Sha256) !=
            QCryptographicHash::hash(plain, QCryptographicHash::Sha256))
            return -3;
        return probe.readAllStandardOutput().trimmed().toLongLong();
    };
    const qint64 small = peakKiB(Filing(4096));
    const qint64 large = peakKiB(Filing(48 << 20));
    // Zero is refused as well: it is what an empty output of the probe converts to.
    QVERIFY2(small > 0 && large > 0, qPrintable(QStringLiteral("%1 %2").arg(small).arg(large)));
    // The bound is 24 MiB in KiB, half of the 48 MiB plain text, so holding that text in memory
    // even once would exceed it.
    QVERIFY2(large - small < 24 * 1024,
             qPrintable(QStringLiteral("peak %1 KiB, tiny file %2 KiB").arg(large).arg(small)));
#else
    QSKIP("reads the peak memory of a child process on Linux");
#endif
}

void TestEnvelopeStream::runScratchName()
{
    // A run's scratch name, an empty file it made, is written in place (nothing else appears beside it) and is
    // left empty, not removed, when the envelope is refused.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("12345675.X01"));
    const QString target = dir.filePath(QStringLiteral("PIAX1"));
    const QString number = QString::fromLatin1(kNumber);
    const QByteArray plain = Filing(3000);
    for (bool legacy : {false, true}) {
        const QByteArray file = Envelope(plain, legacy);
        QVERIFY(WriteBytes(source, file));
        // The name exists and is empty before each call, which is where this test differs from
        // `sameAsInMemory`.
        QVERIFY(WriteBytes(target, {}));
        QCOMPARE(ErrorOf([&] { DecryptFilingFile(source, target, number, file.size()); }), U("<no error>"));
        QCOMPARE(ReadBytes(target), plain);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        QByteArray damaged = file;
        // Changes the lowest bit of the middle byte. In the AES envelope that byte is in the body,
        // so the CRC catches it and the format message is due; the legacy format has a message of
        // its own.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 1);
        QVERIFY(WriteBytes(source, damaged));
        // Empties the target again, since the successful run left the plain text in it; otherwise
        // the size check below would prove nothing.
        QVERIFY(WriteBytes(target, {}));
        QCOMPARE(ErrorOf([&] { DecryptFilingFile(source, target, number, damaged.size()); }),
                 legacy ? U("Password or Data is error!!") : U("格式錯誤，解密失敗！"));
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(QFileInfo(target).size(), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }
}

// Lets other code create the test without its class declaration, which exists only here. The
// object has no parent, so the caller owns it.
QObject* MakeTestEnvelopeStream() { return new TestEnvelopeStream; }
#include "TestEnvelopeStream.moc"
