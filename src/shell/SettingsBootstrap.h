#pragma once
// The settings bootstrap: reads the message table "x01.dat", records the program's version in it when the
// program is newer, and fills the start-up settings (identity, folders, service addresses by date).
#include "ServiceAddresses.h"

#include <QDate>
#include <QString>

class TMessagesManager;
class TVersionControl;

// The program file's own version: "115.00" and "1150415" for product version 115.0.115.415.
struct TProgramVersion
{
    QString ProgramVersion;
    QString ProgramVerDate;
};
TProgramVersion ProgramVersionOf(const TVersionControl& version);

// The trace channel's settings from the message table; used only while the debug switch is on.
struct TTraceSettings
{
    QString JClass;
    QString JPath;
    int DeLevel = -1;
};

// Whether a seven-digit ROC date lies in the filing period (both ends included).
bool InFilingPeriod(const QString& rocToday, const QString& filingDeadline);

// Runs the bootstrap for the program of the executable path in force. `today` decides the service address.
// Errors of the cipher and of the table file reach the caller.
TTraceSettings RunSettingsBootstrap(TMessagesManager& table, const TProgramVersion& program,
                                    const TServiceAddresses& addresses, const QDate& today);
