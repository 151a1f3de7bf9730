#include "PlainFileCheck.h"

#include "ErrorListText.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

bool PlainFileCheck(const QString& fileName, const QString& ban)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseAppError(QStringLiteral("無法開啟檔案:%1").arg(QDir::toNativeSeparators(fileName)));
    const QByteArray bytes = file.readAll();

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError()) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        const QStringList lines = SplitTextLines(text);
        QString number;
        if (!lines.isEmpty() && lines.first().count(u'|') >= 3)
            number = lines.first().left(lines.first().indexOf(u'|'));
        else
            number = text.left(8);
        return IsAllDigits(number) && number == ban;
    }

    // Not UTF-8 (ANSI text or enciphered data): look at the fixed positions of the first bytes.
    const QByteArray head = bytes.left(376);
    const auto piece = [&head](int from, int length) -> std::optional<QString> {
        if (head.size() < from + length)
            return std::nullopt; // a missing byte is not a digit
        return Platform::FromAnsi(head.mid(from, length));
    };
    const auto number = piece(0, 8);
    const auto kind = piece(8, 3);
    const auto sequence = piece(11, 4);
    return number && kind && sequence && IsAllDigits(*number) && *number == ban && IsAllDigits(*kind) &&
           IsAllDigits(*sequence);
}
