#include "TAXCom.h"

#include "services/AppError.h"
#include "services/CSVNewParser.h"
#include "services/RunScratch.h"
#include "services/Secrets.h"
#include "services/VerifyLIB.h"

#include <QFile>
#include <QFileInfo>

namespace {

TdmTAXCom*& Module()
{
    static TdmTAXCom* module = nullptr;
    return module;
}

// Deletes a scratch file on every way out.
class ScratchGuard
{
public:
    explicit ScratchGuard(QString path) : m_path(std::move(path)) {}
    ~ScratchGuard() { QFile::remove(m_path); }
    ScratchGuard(const ScratchGuard&) = delete;
    ScratchGuard& operator=(const ScratchGuard&) = delete;

private:
    QString m_path;
};

} // namespace

TdmTAXCom::TdmTAXCom()
{
    if (!Module())
        Module() = this;
}

TdmTAXCom::~TdmTAXCom()
{
    if (Module() == this)
        Module() = nullptr;
}

TdmTAXCom* dmTAXCom() { return Module(); }

TMessagesManager* ProgramMsgManager() { return Module() ? &Module()->MsgManager : nullptr; }

QString SettingsFilePassword() { return Secrets().SettingsFilePassword; }

QString CryptFile(const QString& isSouPath, const QString& isDesPath, const QString& isPW, int iiEnDe, TTaxType tax)
{
    if (QFileInfo::exists(isDesPath))
        QFile::remove(isDesPath);
    TEncrypt local;
    TEncrypt& cipher = dmTAXCom() ? dmTAXCom()->Encrypt : local;
    cipher.FileSource = isSouPath;
    cipher.FileDestination = isDesPath;
    cipher.PW = isPW;
    cipher.Tax = tax;
    if (iiEnDe == kCryptEncrypt) {
        cipher.Encrypt();
        QFile::remove(isSouPath);
    } else {
        cipher.Decrypt();
    }
    return isDesPath;
}

bool LoadMessageTable(TMessagesManager& table, const QString& datPath, const QString& scratchPath)
{
    if (!QFileInfo(datPath).isFile())
        return false;
    ScratchGuard guard(scratchPath);
    CryptFile(datPath, scratchPath, SettingsFilePassword(), kCryptDecrypt, TTaxType::SVC);
    table.LoadFromCSVFile(scratchPath, TTextEncoding::Utf8);
    return true;
}

void SaveMessageTable(const TMessagesManager& table, const QString& csvScratchPath, const QString& datPath)
{
    ScratchGuard guard(csvScratchPath);
    table.SaveToCSVFile(csvScratchPath, TTextEncoding::Utf8, false);
    CryptFile(csvScratchPath, datPath, SettingsFilePassword(), kCryptEncrypt, TTaxType::SVC);
}

namespace {
QList<QStringList> decipherTaxOffices(const QString& datPath, const QString& plainPath)
{
    CryptFile(datPath, plainPath, SettingsFilePassword(), kCryptDecrypt, TTaxType::SVC);
    TCSVNewParser parser;
    parser.loadFromFile(plainPath, TTextEncoding::Utf8, u',');
    return parser.Rows();
}
} // namespace

QList<QStringList> LoadTaxOfficeTable(const QString& datPath, const QString& plainCopyPath)
{
    try {
        return decipherTaxOffices(datPath, plainCopyPath);
    } catch (const EAppError&) {
        // Another run may be reading the shared copy, and Windows replaces no file that is open: this run then
        // deciphers into a scratch file of its own (swept after a killed run). Anything else fails again there.
        if (!QFileInfo(plainCopyPath).isFile())
            throw;
        const QString own = MakeTempFileName(QStringLiteral("PIAX"));
        if (own.isEmpty())
            throw;
        QList<QStringList> rows;
        try {
            rows = decipherTaxOffices(datPath, own);
        } catch (...) {
            RunScratch::Remove(own);
            throw;
        }
        RunScratch::Remove(own);
        return rows;
    }
}
