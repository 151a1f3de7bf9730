/*
 * Keeps one process-wide set of settings, filled on first use and replaced as a whole afterwards.
 * Built-in values come first, and the [Secrets] group of an INI file overrides them key by key. A
 * successful LoadSecretsFile() or a SetSecrets() before the first Secrets() call fills the same
 * slot, so the default file is then not read.
 */
#include "Secrets.h"

#include "services/VerifyLIB.h"

#include <QFileInfo>
#include <QSettings>
#include <optional>

namespace {

std::optional<TSecretSettings>& Current()
{
    static std::optional<TSecretSettings> current;
    return current;
}

bool ReadOverrides(const QString& iniPath, TSecretSettings& into)
{
    const QFileInfo info(iniPath);
    if (!info.isFile() || !info.isReadable())
        return false;
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    ini.beginGroup(QStringLiteral("Secrets"));
    // A key present without a value overrides the default with empty text; an absent key leaves
    // the default.
    const auto take = [&ini](const char* key, QString& value) {
        const QString name = QString::fromLatin1(key);
        if (ini.contains(name))
            value = ini.value(name).toString();
    };
    take("SettingsFilePassword", into.SettingsFilePassword);
    take("EnvelopeHeaderPassword", into.EnvelopeHeaderPassword);
    take("ZadPassword", into.ZadPassword);
    take("InxPassword", into.InxPassword);
    take("IrcHeadText", into.IrcHeadText);
    take("SharedHeadText", into.SharedHeadText);
    take("LegacySalt", into.LegacySalt);
    take("KeySalt", into.KeySalt);
    ini.endGroup();
    return ini.status() == QSettings::NoError;
}

} // namespace

TSecretSettings DefaultSecrets()
{
    TSecretSettings s;
    s.SettingsFilePassword = QStringLiteral("qorvimple");
    s.EnvelopeHeaderPassword = QStringLiteral("plom19870923XRB512");
    s.ZadPassword = QStringLiteral("Zq7#Marlow5");
    s.InxPassword = QStringLiteral("InxLanternQuay2719");
    s.IrcHeadText = QStringLiteral("BirchVale7");
    s.SharedHeadText = QStringLiteral("SvcHeadMarl731");
    s.LegacySalt = QStringLiteral("FenwickSalt942");
    s.KeySalt = QStringLiteral("GlimmerOakStone");
    return s;
}

const TSecretSettings& Secrets()
{
    auto& current = Current();
    if (!current) {
        TSecretSettings s = DefaultSecrets();
        // The result is ignored: with no readable file, the built-in values stand.
        ReadOverrides(ProgramFolder() + kSecretsFileName, s);
        current = s;
    }
    return *current;
}

bool LoadSecretsFile(const QString& iniPath)
{
    TSecretSettings s = DefaultSecrets();
    if (!ReadOverrides(iniPath, s))
        return false;
    // Reached only after a good read, so a failed load keeps the current set. Keys from an earlier
    // file do not carry over, as s started from the defaults.
    Current() = s;
    return true;
}

void SetSecrets(const TSecretSettings& secrets) { Current() = secrets; }
