#pragma once
// Small helpers shared by the crypto tests.
#include "services/AppError.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <functional>

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The text of the EAppError that the action raises, or "<no error>".
inline QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAppError& e) {
        return e.Text();
    }
    return QStringLiteral("<no error>");
}

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The secrets the build enciphered its settings files with (a distributor's file, or the defaults).
inline QString BuildSecretsFile() { return QStringLiteral(X01_BUILD_SECRETS_FILE); }
