/*
 * Maps the Windows font names to the Arphic fonts and builds report fonts sized in text units.
 */
#include "ReportFonts.h"

#include <QStringList>

void InstallReportFontSubstitutions()
{
    // The static's initialiser runs once, even with several threads calling.
    static const bool installed = [] {
        const QStringList kai{QStringLiteral("AR PL UKai TW")};
        const QStringList ming{QStringLiteral("AR PL UMing TW")};
        for (const QString& name : {QStringLiteral("標楷體"), QStringLiteral("DFKai-SB")})
            QFont::insertSubstitutions(name, kai);
        for (const QString& name : {QStringLiteral("細明體"), QStringLiteral("MingLiU"), QStringLiteral("新細明體"),
                                    QStringLiteral("PMingLiU")})
            QFont::insertSubstitutions(name, ming);
        return true;
    }();
    Q_UNUSED(installed);
}

QFont ReportFont(const QString& family, double pixels, bool bold)
{
    InstallReportFontSubstitutions();
    QFont font(family);
    // 16 pixels are 4.233 mm, so 423 units; the minimum of 1 is there because Qt refuses a pixel
    // size of zero.
    font.setPixelSize(qMax(1, qRound(pixels * 25.4 / 96.0 * kTextUnitsPerMm)));
    font.setBold(bold);
    return font;
}
