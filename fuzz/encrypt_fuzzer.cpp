// The protected file format deciphered from a file, as the settings files are read. The first byte chooses
// the filing type and whether the CRC prefix is checked; with bit 0x80 the CRC prefix is made to match the
// rest, so that the password check block and the body behind it are reached.
#include "FuzzSupport.h"
#include "services/CRC32.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"

#include <QFile>

namespace {

constexpr TTaxType kTypes[] = {TTaxType::SVC, TTaxType::ZAD, TTaxType::INX, TTaxType::IRC,
                               TTaxType::PUA, TTaxType::DEF, TTaxType::BLR, TTaxType::PEA};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    const bool checkCrc = (options & 0x40) == 0;
    QByteArray content = X01Fuzz::Bytes(data + 1, size - 1);
    if ((options & 0x80) && checkCrc && content.size() >= 8)
        content.replace(0, 8, TCRC32::CrcTextOf(content.mid(8)));

    const QString destination = X01Fuzz::ScratchPath(QStringLiteral("plain.csv"));
    QFile::remove(destination);
    TEncrypt cipher;
    cipher.FileSource = X01Fuzz::WriteScratchFile(QStringLiteral("x01.dat"), content);
    cipher.FileDestination = destination;
    cipher.Tax = kTypes[options & 0x07];
    cipher.HeadPw = QStringLiteral("HEADTEXT");
    cipher.CheckCRC = checkCrc;
    cipher.PW = Secrets().SettingsFilePassword;
    try {
        cipher.Decrypt();
    } catch (const EAppError&) {
        if (QFile::exists(destination))
            X01Fuzz::Fail("a failed decipherment wrote its destination");
    }
    if (!cipher.PW.isEmpty() || !cipher.DataHead.isEmpty())
        X01Fuzz::Fail("the password was not wiped");
    return 0;
}
