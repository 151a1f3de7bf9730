#pragma once
// The government service addresses: the filing-period and the off-period service (where the launcher
// asks for updates) and the tax portal (the help page). They are settings: "X01Service.ini" in the
// program folder, section [Service], keys FilingPeriodURL, OffPeriodURL and PortalURL. The built-in
// defaults are placeholders that a distributor replaces.
#include <QString>

inline const QString kServiceSettingsName = QStringLiteral("X01Service.ini");
inline const QString kHelpPagePath = QStringLiteral("/alltax.html?id=4");

struct TServiceAddresses
{
    QString FilingPeriodURL = QStringLiteral("https://efiling.example.com");
    QString OffPeriodURL = QStringLiteral("https://service.example.com");
    QString PortalURL = QStringLiteral("https://portal.example.com");

    QString HelpURL() const { return PortalURL + kHelpPagePath; }
};

// An address as the settings may give it: "https://" and a host (a port allowed), nothing after it
// except one trailing "/", which is dropped. Empty when the text is not such an address.
QString NormalizeServiceAddress(const QString& text);

// The tax portal's address (scheme and host) of a help page address.
QString PortalAddressOf(const QString& helpUrl);

// The addresses from the settings file in the folder; a missing file, key or unusable value keeps the
// default (an unusable value is written to the action log).
TServiceAddresses LoadServiceAddresses(const QString& programFolder);
