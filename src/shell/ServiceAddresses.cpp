/*
 * Reads the optional service settings file and lets a value replace a built-in default only if it
 * is a bare https address. LoadServiceAddresses sends each value through NormalizeServiceAddress,
 * whose empty result means refusal.
 */
#include "ServiceAddresses.h"

#include "services/VerifyLIB.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

QString NormalizeServiceAddress(const QString& text)
{
    QString address = text.trimmed();
    if (address.endsWith(u'/'))
        address.chop(1);
    const QUrl url(address, QUrl::StrictMode);
    // Only a secure address of a host: the help page is handed to the shell, which would open anything.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QString PortalAddressOf(const QString& helpUrl)
{
    return QUrl(helpUrl).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

TServiceAddresses LoadServiceAddresses(const QString& programFolder)
{
    TServiceAddresses addresses;
    const QString path = QDir(programFolder).filePath(kServiceSettingsName);
    if (!QFileInfo(path).isFile())
        return addresses;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Service"));
    // Leaves the target untouched unless the value is usable, so each key falls back to its
    // default on its own. A missing key is passed over silently, a refused one is logged.
    const auto take = [&](const QString& key, QString& target) {
        const QVariant value = settings.value(key);
        if (!value.isValid())
            return;
        const QString address = NormalizeServiceAddress(value.toString());
        if (address.isEmpty()) {
            WriteActionLog(kServiceSettingsName + QStringLiteral(" 的 ") + key +
                           QStringLiteral(" 不是 https:// 加主機名稱的網址，改用預設值."));
            return;
        }
        target = address;
    };
    take(QStringLiteral("FilingPeriodURL"), addresses.FilingPeriodURL);
    take(QStringLiteral("OffPeriodURL"), addresses.OffPeriodURL);
    take(QStringLiteral("PortalURL"), addresses.PortalURL);
    return addresses;
}
