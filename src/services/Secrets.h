#pragma once
// The passwords, head texts and salts of the protected settings files and the filing file envelope.
// They are settings: built-in defaults, overridable by a distributor through an INI file (see README).
// Writers and readers must see the same values, so everything that enciphers or deciphers asks here.
#include <QString>

struct TSecretSettings
{
    QString SettingsFilePassword;   // x01.dat and TaxAdd.dat
    QString EnvelopeHeaderPassword; // header part of the AES filing file envelope
    QString ZadPassword;            // effective password of the filing type ZAD (11 characters)
    QString InxPassword;            // effective password of the filing type INX (18 characters)
    QString IrcHeadText;            // head text of the filing type IRC (10 characters)
    QString SharedHeadText;         // head text of the types PUA, PEA, BLR and SVC (14 characters)
    QString LegacySalt;             // key salt of the legacy block envelope (14 characters)
    QString KeySalt;                // key and vector salt of the AES helper (15 characters)
};

// The built-in values.
TSecretSettings DefaultSecrets();

// The values in force. On first use they are the defaults, overridden by the keys present in the
// section [Secrets] of "X01Secrets.ini" in the program folder when that file exists.
const TSecretSettings& Secrets();

// Replaces the values in force with the defaults overridden by the given INI file (section [Secrets]).
// Returns false when the file cannot be read; the values in force are then left unchanged.
bool LoadSecretsFile(const QString& iniPath);

// For tools and tests: the values in force from now on.
void SetSecrets(const TSecretSettings& secrets);

// The name of the override file looked for in the program folder.
inline const QString kSecretsFileName = QStringLiteral("X01Secrets.ini");
