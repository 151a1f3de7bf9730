/*
 * Turns a Windows font name into a list of families to try in order, so that text keeps a similar
 * look where the Windows font is absent.
 */
#include "WinFonts.h"

// Any name in a row finds the whole row, ignoring case. AR PL UMing TW stands in three rows, and
// the first, 細明體, wins.
QStringList WinFontFamilies(const QString& windowsName)
{
    // clang-format off
    static const QList<QStringList> known{
        {QStringLiteral("標楷體"), QStringLiteral("DFKai-SB"), QStringLiteral("AR PL UKai TW")},
        {QStringLiteral("細明體"), QStringLiteral("MingLiU"), QStringLiteral("AR PL UMing TW")},
        {QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW")},
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans"),
         QStringLiteral("AR PL UMing TW")},
    };
    // clang-format on
    for (const QStringList& families : known)
        if (families.contains(windowsName, Qt::CaseInsensitive))
            return families;
    return {windowsName};
}

QFont WinFont(const QString& windowsName, int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(WinFontFamilies(windowsName));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
