#pragma once
// Copies a program of the build into a test's installation tree. On Windows the program loads plugins only from
// its own folder, so the platform plugins of its build folder come along, with their lines of the library list.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace ProgramCopy {

inline bool Copy(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
#ifdef Q_OS_WIN
    const QString source = QFileInfo(from).absolutePath();
    const QString target = QFileInfo(to).absolutePath();
    const QString sub = QStringLiteral("/platforms");
    if (!QDir().mkpath(target + sub))
        return false;
    for (const QString& name : QDir(source + sub).entryList({QStringLiteral("*.dll")}, QDir::Files))
        if (!QFileInfo::exists(target + sub + u'/' + name) &&
            !QFile::copy(source + sub + u'/' + name, target + sub + u'/' + name))
            return false;
    QFile list(source + QStringLiteral("/Dlist.dat"));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    QByteArray lines;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (line.startsWith("platforms/"))
            lines += line + '\n';
    QFile out(target + QStringLiteral("/Dlist.dat"));
    QByteArray before;
    if (out.open(QIODevice::ReadOnly)) {
        before = out.readAll();
        out.close();
    }
    if (before.contains(lines))
        return true;
    if (!before.isEmpty() && !before.endsWith('\n'))
        before += '\n';
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(before + lines) == before.size() + lines.size();
#else
    return true;
#endif
}

} // namespace ProgramCopy
