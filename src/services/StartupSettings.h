#pragma once
// The start-up settings: written once while the program starts, read-only afterwards.
#include <QString>

struct TStartupSettings
{
    QString SystemId;
    QString SystemName;
    QString TaxVersion;
    QString TaxVerDate;
    QString ExePath;  // program folder, trailing separator
    QString WorkPath; // work folder, trailing separator
    QString LogPath;
    QString ServiceURL;
    QString UpdateBaseURL;
    QString HelpURL;
    QString ProxyIP;
    QString ProxyPort;
    QString FilingDeadline = QStringLiteral("1150601");
    QString DataYear = QStringLiteral("114");
    bool DebugMode = false;
};

// Read access for everyone.
const TStartupSettings& StartupSettings();
// Write access, for start-up code and tests only.
TStartupSettings& MutableStartupSettings();

// Filing-period start of the date window (inclusive), a seven-digit ROC date.
inline const QString kFilingPeriodStart = QStringLiteral("1150501");
