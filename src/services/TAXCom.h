#pragma once
// The common services module: the settings-file cipher and the program's message table, with the
// routine that enciphers or deciphers one settings file and the reads and rewrites built on it.
#include "services/BrennickMessages.h"
#include "services/Encrypts.h"

#include <QList>
#include <QStringList>

class TdmTAXCom
{
public:
    // The first module made becomes the program's module (see dmTAXCom()) until it is destroyed.
    TdmTAXCom();
    ~TdmTAXCom();
    TdmTAXCom(const TdmTAXCom&) = delete;
    TdmTAXCom& operator=(const TdmTAXCom&) = delete;

    TEncrypt Encrypt;
    TMessagesManager MsgManager;
};

// The program's module, or null before start-up has made it.
TdmTAXCom* dmTAXCom();
// The program's message table (the module's MsgManager), or null before start-up has made the module.
TMessagesManager* ProgramMsgManager();

// Directions of CryptFile.
inline constexpr int kCryptEncrypt = 0;
inline constexpr int kCryptDecrypt = 1;

// Enciphers (iiEnDe 0) or deciphers (1) one settings file through the module's TEncrypt (a private one
// when no module exists). An existing destination is deleted first; after enciphering the plain source is
// deleted. Errors of TEncrypt reach the caller. Returns the destination path.
QString CryptFile(const QString& isSouPath, const QString& isDesPath, const QString& isPW, int iiEnDe,
                  TTaxType tax = TTaxType::SVC);

// The settings-file password in force.
QString SettingsFilePassword();

// Deciphers a message-table file (x01.dat) into the scratch file, loads it in UTF-8 and deletes the
// scratch file on every outcome. A missing table file leaves the table as it is and returns false.
bool LoadMessageTable(TMessagesManager& table, const QString& datPath, const QString& scratchPath);
// Saves the table in UTF-8 without byte order mark to the scratch CSV, enciphers it into the table file
// and deletes the scratch CSV on every outcome.
void SaveMessageTable(const TMessagesManager& table, const QString& csvScratchPath, const QString& datPath);
// Deciphers the tax-office table (TaxAdd.dat) into the plain copy, which stays, and returns its rows
// (separator ",", no header row, quotes kept).
QList<QStringList> LoadTaxOfficeTable(const QString& datPath, const QString& plainCopyPath);
