#include "TAXCom.h"

#include "services/CSVNewParser.h"
#include "services/Secrets.h"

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

QList<QStringList> LoadTaxOfficeTable(const QString& datPath, const QString& plainCopyPath)
{
    CryptFile(datPath, plainCopyPath, SettingsFilePassword(), kCryptDecrypt, TTaxType::SVC);
    TCSVNewParser parser;
    parser.loadFromFile(plainCopyPath, TTextEncoding::Utf8, u',');
    return parser.Rows();
}
