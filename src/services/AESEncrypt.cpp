/*
 * Writes and reads the text envelope of filing files: "AES", a CRC, a Base64 header and a Base64
 * body, joined by commas. Writing holds the whole source in memory. Reading is a state machine
 * that passes the body through CRC, Base64 and AES block by block, so plain bytes reach the output
 * before the closing checks have passed. The header, enciphered under its own password, carries
 * the CRC of the plain bytes that the deciphered body is judged by. The file routine at the end
 * therefore keeps its destination only once everything has succeeded.
 */
#include "AESEncrypt.h"

#include "services/AppError.h"
#include "services/CRC32.h"
#include "services/ChosenFile.h"
#include "services/Platform.h"
#include "services/Secrets.h"
#include "services/Utf8Bytes.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace X01Crypto;

namespace {

// Counted in bytes of the ANSI password, not in characters.
constexpr int kMinAesPassword = 6;

[[noreturn]] void Fail(const QString& text) { throw EStreamError(text); }

// Raised when the number of parts or the envelope CRC is wrong, which is found without the
// password.
const QString& FormatError()
{
    static const QString text = QStringLiteral("格式錯誤，解密失敗！");
    return text;
}

// Raised when the envelope is intact but its body does not decipher to bytes with the header's
// CRC.
const QString& PasswordError()
{
    static const QString text = QStringLiteral("密碼錯誤，解密失敗！");
    return text;
}

} // namespace

// Yields one part more than there are separating commas, so an empty text gives one empty part.
// For example, "a,b"x,, gives three parts: a,bx and two empty ones.
QList<QByteArray> SplitQuotedCommas(const QByteArray& text)
{
    QList<QByteArray> parts;
    QByteArray current;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        current.clear();
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // The doubled quote must be tested before the closing one, or a quote inside a
                    // value would end it.
                    if (i + 1 < n && text[i + 1] == '"') {
                        current += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                current += text[i++];
            }
        }
        // Text after a closing quote still belongs to the part, and further quotes in it are
        // ordinary characters.
        while (i < n && text[i] != ',')
            current += text[i++];
        parts.append(current);
        // Tested before the comma is skipped, so a trailing comma still yields a last, empty part.
        if (i >= n)
            break;
        ++i; // the comma
    }
    return parts;
}

// Quotes only values that hold a comma or a quote, so that SplitQuotedCommas gives them back: a"b
// is written as "a""b".
QByteArray JoinQuotedCommas(const QList<QByteArray>& values)
{
    QByteArray out;
    for (qsizetype k = 0; k < values.size(); ++k) {
        if (k)
            out += ',';
        const QByteArray& v = values[k];
        if (v.contains(',') || v.contains('"')) {
            QByteArray q = v;
            q.replace("\"", "\"\"");
            out += '"' + q + '"';
        } else {
            out += v;
        }
    }
    return out;
}

TAESHeader::TAESHeader()
{
    // Slot 1 only keeps the positions in line with the header; Values() takes the date from the
    // CreateDate member.
    m_values = {QStringLiteral("1.0"), QString(), QString()};
    QByteArray pw = Platform::ToAnsi(Secrets().EnvelopeHeaderPassword);
    WipeGuard guard(pw);
    m_aes.SetPasswordAnsi(pw);
}

QStringList TAESHeader::Keys()
{
    return {QStringLiteral("Version"), QStringLiteral("CreateDate"), QStringLiteral("PlainCRC"), QStringLiteral("Tax"),
            QStringLiteral("Id"),      QStringLiteral("CerTp"),      QStringLiteral("ExtData")};
}

// This order is the stored format: ReadHeader assigns the values by position, and Keys() must list
// the names in the same order.
QStringList TAESHeader::Values() const { return {Version(), CreateDate, PlainCRC(), Tax, Id, certTp, extData}; }

// The plain CRC must be set beforehand, since the values are enciphered here as they stand.
QByteArray TAESHeader::GetHeader()
{
    CreateDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QList<QByteArray> values;
    for (const QString& v : Values())
        values.append(v.toUtf8());
    return Base64Encode(m_aes.Encrypt(JoinQuotedCommas(values)));
}

// Bad Base64 and a failed decipherment end in the same message, because the catch also takes the
// exception raised inside the try. The members are assigned only after the count of seven is
// confirmed, so a refused header leaves the earlier values in place.
void TAESHeader::ReadHeader(const QByteArray& b64)
{
    QByteArray plain;
    try {
        const auto cipher = Base64Decode(b64);
        if (!cipher)
            Fail(QStringLiteral("Data is error!!"));
        plain = m_aes.Decrypt(*cipher);
    } catch (const EStreamError&) {
        Fail(QStringLiteral("Data is error!!"));
    }
    const QList<QByteArray> parts = SplitQuotedCommas(plain);
    if (parts.size() != 7)
        Fail(QStringLiteral("Data Header is error!!"));
    QStringList v;
    for (const QByteArray& p : parts)
        v.append(QString::fromUtf8(p));
    m_values = {v[0], v[1], v[2]};
    CreateDate = v[1];
    Tax = v[3];
    Id = v[4];
    certTp = v[5];
    extData = v[6];
}

bool TAESEncrypt::StartsWithAES(const QByteArray& bytes) { return bytes.startsWith("AES"); }

bool TAESEncrypt::CheckAESHeader(QIODevice& stream) { return StartsWithAES(stream.peek(3)); }

// The CRC of the source has to be in the header before GetHeader enciphers it. The parts need no
// quoting, as the Base64 alphabet has no comma or quote.
void TAESEncrypt::EncryptToResult(const QByteArray& source)
{
    if (FixedCBC) {
        LegacyEncrypt(source);
        return;
    }
    if (PW.size() < kMinAesPassword)
        Fail(QStringLiteral("Password of length must At least 6 !!"));
    m_aes.SetPasswordAnsi(PW);
    EncryptHeader.SetPlainCRC(TCRC32::CrcOf(source));
    const QByteArray body = Base64Encode(m_aes.Encrypt(source));
    m_aes.Clear();
    const QByteArray header = EncryptHeader.GetHeader();
    // Covers the header, the comma and the body, but not the "AES," start; AesDecrypt feeds its
    // CRC the same bytes in the same order.
    const QByteArray crc = TCRC32::CrcTextOf(header + ',' + body);
    SetResult(QByteArrayLiteral("AES,") + crc + ',' + header + ',' + body);
}

void TAESEncrypt::DecryptToOutput(TEnvelopeReader& input, QIODevice& output)
{
    // FixedCBC decides without looking at the input. Otherwise an input without the "AES" start
    // goes the legacy way only while AllowCBC is set.
    if (FixedCBC || (!StartsWithAES(input.Peek(3)) && AllowCBC)) {
        LegacyDecrypt(input, output);
        return;
    }
    AesDecrypt(input, output);
}

void TAESEncrypt::AesDecrypt(TEnvelopeReader& input, QIODevice& output)
{
    if (PW.size() < kMinAesPassword)
        Fail(QStringLiteral("Password of length must At least 6 !!"));
    m_aes.SetPasswordAnsi(PW);
    // Clears the key on every way out, including the exceptions raised below.
    struct KeyWipe
    {
        TAESCrypto& aes;
        ~KeyWipe() { aes.Clear(); }
    } keyWipe{m_aes};

    // The four comma-separated parts as the bytes stream by, split as SplitQuotedCommas splits them: a part
    // that opens with a double quote runs to its closing quote. Parts 2 and 3 are short and kept; the body
    // goes straight through Base64, AES and the CRCs. Every check is judged at the end, in the order of the
    // format: the parts and the envelope CRC, then the header, then the body.
    enum class TState { PartStart, Quoted, QuoteSeen, Plain };
    // Kept across reads, since a part, or even a doubled quote, may be cut by the end of a piece.
    // QuoteSeen exists for that: only the next byte tells whether a quote was closing or doubled.
    TState state = TState::PartStart;
    int part = 0; // 0-based index of the part being read
    QByteArray crcPart;
    QByteArray header;
    TCrc32Stream envelopeCrc; // of header, ",", body
    TBase64StreamDecoder base64;
    TAESCrypto::TStreamDecryptor decryptor(m_aes);
    // A body fault is noted rather than raised, so that a format or header fault found later is
    // reported first.
    bool bodyFailed = false;
    TCrc32Stream plainCrc;
    QByteArray cipher;
    QByteArray plain;
    QByteArray body;

    // Body text is gathered up to this size, then checked, decoded and deciphered in one go.
    constexpr qsizetype kBodyBlock = 1 << 16;
    body.reserve(kBodyBlock);
    // The envelope CRC runs over the Base64 text and goes on after a body fault, because it is
    // still compared at the end. Decoding and deciphering stop at that fault.
    const auto flushBody = [&] {
        if (body.isEmpty())
            return;
        envelopeCrc.Add(body.constData(), body.size());
        if (!bodyFailed) {
            // The decoder appends, so the previous block's bytes must go first.
            cipher.resize(0);
            base64.Add(body.constData(), body.size(), cipher);
            try {
                decryptor.Add(cipher.constData(), cipher.size(), plain);
            } catch (const EStreamError&) {
                bodyFailed = true;
            }
            plainCrc.Add(plain.constData(), plain.size());
            WriteEnvelopeOutput(output, plain.constData(), plain.size());
            Cleanse(plain);
        }
        body.resize(0);
    };
    // A run of the current part's characters, without CR or LF.
    const auto take = [&](const char* text, qsizetype size) {
        // Text of part 0 is dropped.
        if (part == 1) {
            crcPart.append(text, size);
        } else if (part == 2) {
            header.append(text, size);
        } else if (part == 3) {
            // Fills the block exactly before flushing: with 65,000 bytes held and a run of 1,000,
            // 536 complete the 65,536 and the other 464 start the next block.
            while (size > 0) {
                const qsizetype n = std::min(size, kBodyBlock - body.size());
                body.append(text, n);
                text += n;
                size -= n;
                if (body.size() >= kBodyBlock)
                    flushBody();
            }
        }
    };
    const auto endPart = [&] {
        // Runs when the header ends, before any body text is flushed, which keeps the CRC in the
        // order header, comma, body.
        if (part == 2) {
            envelopeCrc.Add(header.constData(), header.size());
            envelopeCrc.Add(",", 1);
        }
        ++part;
        state = TState::PartStart;
    };

    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = input.Read(piece.data(), piece.size());
        if (got == 0)
            break;
        const QByteArrayView bytes(piece.constData(), got);
        qsizetype i = 0;
        while (i < got && part < 4) {
            switch (state) {
            case TState::PartStart:
                if (bytes[i] == '"') {
                    state = TState::Quoted;
                    ++i;
                    continue;
                }
                // The byte is not consumed, so a comma here ends an empty part. A line break also
                // counts as a plain start, and a quote after it is an ordinary character.
                state = TState::Plain;
                [[fallthrough]];
            case TState::Plain: {
                // Up to the next comma; CR and LF are dropped, a quote is an ordinary character here.
                const qsizetype end = Utf8Bytes::IndexOfAny(bytes, i, ',', '\r', '\n');
                take(bytes.data() + i, end - i);
                i = end;
                if (i < got) {
                    if (bytes[i] == ',')
                        endPart();
                    ++i;
                }
                break;
            }
            case TState::Quoted: {
                const qsizetype end = Utf8Bytes::IndexOfAny(bytes, i, '"', '\r', '\n');
                take(bytes.data() + i, end - i);
                i = end;
                if (i < got) {
                    if (bytes[i] == '"')
                        state = TState::QuoteSeen;
                    ++i;
                }
                break;
            }
            // With "ab"cd, the quote after b is followed by c, so the part goes on as plain text
            // and becomes abcd.
            case TState::QuoteSeen: {
                const char c = bytes[i++];
                if (c == '"') {
                    take(&c, 1);
                    state = TState::Quoted;
                } else if (c == ',') {
                    endPart();
                } else {
                    if (c != '\r' && c != '\n')
                        take(&c, 1);
                    state = TState::Plain;
                }
                break;
            }
            }
        }
        // Empties the block after each piece, so the envelope CRC has seen the whole body when it
        // is compared below.
        flushBody();
        if (part >= 4)
            break; // a fifth part: the format is wrong whatever follows
    }
    Wipe(piece);
    // The index of the last part plus one: three commas make four parts, and an empty input makes
    // one.
    const int parts = part + 1;
    if (parts != 4)
        Fail(FormatError());
    if (envelopeCrc.Text() != crcPart)
        Fail(FormatError());

    DecryptHeader.ReadHeader(header);

    // Catches a body that stopped inside a group of four characters, as well as any earlier Base64
    // fault.
    if (!bodyFailed && !base64.Finish())
        bodyFailed = true;
    if (!bodyFailed) {
        plain.clear();
        try {
            decryptor.Finish(plain);
        } catch (const EStreamError&) {
            bodyFailed = true;
        }
        plainCrc.Add(plain.constData(), plain.size());
        WriteEnvelopeOutput(output, plain.constData(), plain.size());
        Wipe(plain);
    }
    // A wrong password shows up here, as a padding fault or as a differing CRC. Most of the plain
    // bytes may have been written by then, so the caller must discard the output on an exception.
    if (bodyFailed || plainCrc.Text() != DecryptHeader.PlainCRC().toLatin1())
        Fail(PasswordError());
}

// Looks at the first three bytes only; anything else, even an empty array, counts as Legacy.
TEnvelopeKind DetectEnvelope(const QByteArray& bytes)
{
    return TAESEncrypt::StartsWithAES(bytes) ? TEnvelopeKind::AES : TEnvelopeKind::Legacy;
}

void DecryptFilingFile(const QString& source, const QString& destination, const QString& taxNumber, qint64 chosenSize)
{
    if (source.isEmpty() || destination.isEmpty())
        Fail(QStringLiteral("File Name is Empty!!"));
    QFile input;
    qint64 size = 0;
    switch (Platform::OpenRegularFile(source, input, size)) {
    case Platform::TOpenResult::Opened:
        break;
    case Platform::TOpenResult::NotRegular:
        throw EFileFault(NotRegularFileMessage(source));
    case Platform::TOpenResult::Missing:
        Fail(QStringLiteral("File not found:") + source);
    case Platform::TOpenResult::Failed:
        Fail(QStringLiteral("Stream read error"));
    }
    if (chosenSize >= 0 && size != chosenSize)
        throw EFileFault(FileChangedMessage(source, chosenSize));
    // Without a chosen size, the size found on opening is the limit.
    const qint64 limit = chosenSize >= 0 ? chosenSize : size;
    // Judged against the size taken at the start, never where the decipher stopped: a damaged envelope is
    // refused at its first fault, often long before its end, and that file has not changed.
    const auto changed = [&] {
        const qint64 now = Platform::OpenFileSize(input);
        if (now >= 0 && now != limit)
            return true;
        // Reading one byte past the limit finds growth that the reported size does not show. The
        // seek moves the input, so this may run only once deciphering is over.
        char extra = 0;
        return input.seek(limit) && input.read(&extra, 1) > 0;
    };

    // A run's scratch name (an empty file it made) is written in place and, like the plain copy, not synced to
    // the disk: it lives for the run only, and the sync cost about as much as the decipher. A failure leaves it
    // empty, as it was found. Any other destination is replaced whole.
    const bool scratch = chosenSize >= 0 && MadeForRun(destination);
    // Only one of the two is opened. A QSaveFile writes to a temporary file and replaces the
    // destination on commit, so leaving without a commit keeps the old file.
    QSaveFile saved(destination);
    QFile direct(destination);
    QFileDevice& output = scratch ? static_cast<QFileDevice&>(direct) : saved;
    if (!(scratch ? direct.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Truncate)
                  : saved.open(QIODevice::WriteOnly)))
        throw EFileFault(WriteFailureMessage(destination, Platform::LastSystemError()));
    // Declared after the file it points to, so it is destroyed first, while that file object still
    // exists. It does nothing when the pointer is null.
    struct TEmptiedUnlessKept
    {
        QFile* file;
        bool kept = false;
        ~TEmptiedUnlessKept()
        {
            if (file && !kept) {
                file->close();
                file->resize(0);
            }
        }
    } emptied{scratch ? &direct : nullptr};
    TAESEncrypt envelope;
    envelope.PW = Platform::ToAnsi(taxNumber);
    TEnvelopeReader reader(input, limit, source);
    try {
        envelope.DecryptStream(reader, output);
    } catch (const EEnvelopeWriteError& e) {
        // EFileFault derives from EAppError and so must be caught before it, or its own message
        // could be replaced by the one for a changed file.
        throw EFileFault(WriteFailureMessage(destination, e.SystemError));
    } catch (const EFileFault&) {
        throw;
    } catch (const EAppError&) {
        // A file still being written is reported as such, not as a damaged envelope.
        if (changed())
            throw EFileFault(FileChangedMessage(source, limit));
        throw;
    }
    // Checked after success too: a file that grew can still hold a complete envelope within the
    // limit.
    if (changed())
        throw EFileFault(FileChangedMessage(source, limit));
    if (scratch) {
        // Closed before its error state is read, so a fault on closing counts as well; only then
        // is the content marked as kept.
        direct.close();
        if (direct.error() != QFileDevice::NoError)
            throw EFileFault(WriteFailureMessage(destination, Platform::LastSystemError()));
        emptied.kept = true;
    } else if (!saved.commit()) {
        throw EFileFault(WriteFailureMessage(destination, Platform::LastSystemError()));
    }
}
