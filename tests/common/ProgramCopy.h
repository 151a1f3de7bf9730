#pragma once
// Copies a program of the build into a test's installation tree. On Windows the program loads plugins only from
// its own folder, so the platform plugins of its build folder (where it has them) come along, with their lines of
// the library list.
// A test that runs a program runs such a copy, never the build's own: the program keeps its scratch folder, log
// and run folders beside itself, and tests running side by side must not see each other's.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace ProgramCopy {

inline bool Copy(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
#ifdef Q_OS_WIN
    const QString source = QFileInfo(from).absolutePath();
    const QString target = QFileInfo(to).absolutePath();
    const QString sub = QStringLiteral("/platforms");
    if (!QFileInfo(source + sub).isDir())
        return true; // a console tool, which loads no plugin (nor checks the library list)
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

// An installation tree of one test's own in a temporary folder: <root>/Zelmar/ZAD/BIN/ with copies of programs of
// the build, and the user's home and configuration folders (where the registry file lives off Windows) inside it.
class Tree
{
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // True when the tree, its scratch folder included, is there.
    bool isValid() const { return m_dir.isValid() && QDir().mkpath(Scratch()); }
    QString Root() const { return m_dir.path(); }
    QString Bin() const { return m_dir.path() + QStringLiteral("/Zelmar/ZAD/BIN/"); }
    QString Scratch() const { return Bin() + QStringLiteral("Temp/"); }

    // Copies a program of the build (or another file it needs, such as a settings file) into BIN, once; the
    // copy's path, or empty when it cannot be made.
    QString Add(const QString& built)
    {
        const QString copy = Bin() + QFileInfo(built).fileName();
        if (QFileInfo::exists(copy))
            return copy;
        if (!isValid() || !ProgramCopy::Copy(built, copy))
            return {};
        return copy;
    }

    // The base environment with the user's folders moved into the tree.
    QProcessEnvironment Environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("HOME"), Root());
        base.insert(QStringLiteral("XDG_CONFIG_HOME"), Root() + QStringLiteral("/config"));
        base.insert(QStringLiteral("XDG_CACHE_HOME"), Root() + QStringLiteral("/cache"));
        return base;
    }

private:
    QTemporaryDir m_dir;
};

// The tree of the running test function and data row, made at its first use there and removed when the next one
// asks; for test files whose helpers run a program without a tree in hand.
inline Tree& ForThisTest()
{
    static std::unique_ptr<Tree> tree;
    static QByteArray key;
    const QByteArray now = QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
    if (!tree || key != now) {
        tree.reset();
        tree = std::make_unique<Tree>();
        key = now;
    }
    return *tree;
}

// The built program's copy in the running test's own tree.
inline QString InThisTest(const QString& built) { return ForThisTest().Add(built); }

} // namespace ProgramCopy
