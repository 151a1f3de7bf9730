#pragma once
// The protected file format of the settings files: an optional CRC prefix, a 16-byte password check
// block and the body, enciphered by the digest-XOR variant or AES-256-CBC. Files are handled in memory.
#include "services/AESCrypto.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

enum class TTaxType { ZAD, PUA, PEA, IRC, BLR, SVC, INX, DEF };
enum class TCryptoType { ctCBC, ctAES };

class TEncrypt
{
public:
    TEncrypt() = default;
    ~TEncrypt();
    TEncrypt(const TEncrypt&) = delete;
    TEncrypt& operator=(const TEncrypt&) = delete;

    QString FileSource;
    QString FileDestination; // overwritten
    QString PW;
    TTaxType Tax = TTaxType::ZAD;
    bool ClearPw = true; // wipe password, head text, digests and key after every operation
    QString HeadPw;      // head text of the type DEF
    bool CheckCRC = true;
    TCryptoType CryptoType = TCryptoType::ctAES; // body cipher of new files; reading detects it

    QString CRC() const { return m_crc; }
    QString Version() const { return QStringLiteral("20210714-001"); }

    void Encrypt();
    void Decrypt();
    void EncryptByStream(QIODevice& source, QIODevice& destination);
    void DecryptByStream(QIODevice& source, QIODevice& destination);

    // Lower-case hexadecimal MD5 of the text in the ANSI code page.
    QString getMD5(const QString& text) const;
    QString getPwOfMd5() const;
    QString getHeadofMd5() const;
    QString getDataHead() const { return DataHead; }

    // Digests and head text of the current operation.
    QByteArray PwOfMD5 = QByteArray(16, '\0');
    QByteArray HeadOfMD5 = QByteArray(16, '\0');
    QString DataHead;

private:
    void CheckFileNames() const;
    void CheckSettings() const;
    QByteArray EncryptBytes(const QByteArray& plain);
    QByteArray DecryptBytes(const QByteArray& source);
    QString ChooseHeadAndPassword(); // sets the head text, returns the effective password
    void DigestsForCBC(const QString& password);
    void DigestsForAES(const QString& password);
    void Wipe();

    TAESCrypto m_aes;
    QString m_crc;
};
