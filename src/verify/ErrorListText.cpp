/*
 * Builds the framed error list text, saves such a list to disk, and cuts a long report short for
 * the message board. ComposeErrorList reads no clock or file: year, version and date all come in
 * with the heading, the date in the seven-digit form that ListDateStamp gives. SaveErrorListFile
 * evens out the line ends again, so it does not depend on who composed its text.
 */
#include "ErrorListText.h"

#include "services/AppError.h"
#include "services/Platform.h"
#include "services/VerifyLIB.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QChar kIdeo(0x3000);

QString spaces(int n) { return QString(n, u' '); }

QString ideo(int n) { return QString(n, kIdeo); }

QString separator() { return spaces(2) + QString(92, u'=') + kIdeo; }
} // namespace

QString ListDateStamp()
{
    // An unset or non-numeric variable leaves ok false and today's date is used. The epoch is read
    // as UTC, so one value gives the same date in every time zone.
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok)
        return RocStamp(QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).date());
    return TodayRocStamp();
}

QString ComposeErrorList(const QString& errorText, const QString& kind, int count, const ErrorListHeading& h)
{
    // toInt drops leading zeros, so "099" is shown as 99 in full-width digits; text that is no
    // number shows as 0.
    const QString year = ToFullWidthDigits(QString::number(h.dataYear.left(3).toInt()));
    // Only the minor, release and build numbers are padded: 1, 2, 3, 4 gives "1.02 0030004".
    const QString version = QStringLiteral("%1.%2 %3%4")
                                .arg(h.versionMajor)
                                .arg(h.versionMinor, 2, 10, QLatin1Char('0'))
                                .arg(h.versionRelease, 3, 10, QLatin1Char('0'))
                                .arg(h.versionBuild, 4, 10, QLatin1Char('0'));
    // Cut by position, so the date must have all seven digits: "1140305" gives "114/03/05".
    const QString date = h.rocToday.left(3) + u'/' + h.rocToday.mid(3, 2) + u'/' + h.rocToday.mid(5, 2);

    QString text = kCrLf;
    text += ideo(1) + spaces(42) + year +
            QStringLiteral("年度興建、營運及防治污染設備或技術適用投資抵減稅額明細媒體申報審核異常清單") + kCrLf;
    text += ideo(1) + spaces(36) +
            (kind == QStringLiteral("1") ? QStringLiteral("【﹝一﹞資料格式錯誤】")
                                         : QStringLiteral("【﹝二﹞資料內容錯誤】")) +
            kCrLf;
    text += QStringLiteral("　媒申檔案：") + h.ban + h.ext + spaces(89) + QStringLiteral("版本：") + version + kCrLf;
    text += ideo(6) + spaces(63) + QStringLiteral("列印日期：") + date + kCrLf;
    text += QStringLiteral("  統一編號： ") + h.ban + kCrLf;
    text += separator() + kCrLf;
    text += QStringLiteral("　錯誤代號　　錯誤原因") + kCrLf;
    text += ideo(7) + QStringLiteral("檔案資料內容") + kCrLf;
    text += separator() + kCrLf;

    AppendCrLfLines(text, errorText);

    text += separator() + kCrLf;
    // The total is the caller's count; it is not derived from the lines of errorText.
    text += spaces(14) + QStringLiteral("合計錯誤項目： ") + QString::number(count) + kCrLf;
    text += separator() + kCrLf;
    text +=
        spaces(10) + QStringLiteral("貴公司所申報之") + year +
        QStringLiteral("年度興建、營運及防治污染設備或技術適用投資抵減稅額明細媒體申報檔案，經審核結果發現上述錯誤，"
                       "請釐正之後，再重新執行本項審核系統。") +
        kCrLf;
    return text;
}

SavedEncoding SaveErrorListFile(const QString& path, const QString& text)
{
    QString body;
    AppendCrLfLines(body, text);
    bool lossless = false;
    QByteArray bytes = Platform::ToAnsi(body, &lossless);
    SavedEncoding encoding = SavedEncoding::Ansi;
    if (!lossless) {
        // Encoded afresh from body, not from the lossy ANSI bytes; the byte order mark tells a
        // reader which of the two encodings it has.
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + body.toUtf8();
        encoding = SavedEncoding::Utf8;
    }
    QString problem;
    if (!SaveWholeFile(path, bytes, problem))
        RaiseAppError(QStringLiteral("無法寫入檔案:%1：%2").arg(QDir::toNativeSeparators(path), problem));
    return encoding;
}

QString MessageBoardShownText(const QString& text, int maxLines)
{
    // A line ends at LF (a CR LF pair counts once); a last line without an end counts too.
    qsizetype at = 0;
    // Leaves `at` at the start of the first line not shown; running out of line ends earlier means
    // the whole text fits.
    for (int line = 0; line < maxLines; ++line) {
        const qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            return text;
        at = end + 1;
    }
    // Text that ends exactly with the last allowed line has nothing left out, so no note is added.
    if (at >= text.size())
        return text;
    const QStringView tail = QStringView(text).sliced(at);
    // An unterminated last line counts as one more: with maxLines 2, "a\nb\nc" leaves the tail
    // "c", no LF, so 1 line is reported.
    const qsizetype more = tail.count(u'\n') + (tail.endsWith(u'\n') ? 0 : 1);
    return text.left(at) + QStringLiteral("……以下尚有 ") + QString::number(more) +
           QStringLiteral(" 行未顯示，請按「存檔」儲存完整的訊息清單。\r\n");
}
