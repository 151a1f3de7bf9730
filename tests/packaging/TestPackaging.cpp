// The installation tree made by `cmake --install` into a temporary prefix: the manual staged in the program
// folder with every page, style sheet and picture it names, the library list untouched by it; and the
// per-user desktop registration of scripts/install-desktop-entry with HOME in a temporary folder.
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Every local address a page or style sheet names (href, src, url()), without its fragment.
QStringList localLinks(const QString& file)
{
    const QString text = QString::fromUtf8(readFile(file));
    static const QRegularExpression attribute(QStringLiteral(R"((?:href|src)\s*=\s*"([^"]*)\")"));
    static const QRegularExpression cssUrl(QStringLiteral(R"(url\(\s*['"]?([^'")]+)['"]?\s*\))"));
    QStringList links;
    for (const QRegularExpression* re : {&attribute, &cssUrl})
        for (auto it = re->globalMatch(text); it.hasNext();) {
            const QString link = it.next().captured(1);
            const QUrl url(link);
            if (!url.scheme().isEmpty() || link.startsWith(u'#') || link.isEmpty())
                continue;
            links.append(url.path());
        }
    return links;
}

// The links of every page and style sheet in a folder that do not lead to a file.
QStringList brokenLinks(const QString& folder, int& checked)
{
    QStringList broken;
    checked = 0;
    for (const QFileInfo& page : QDir(folder).entryInfoList({QStringLiteral("*.html"), QStringLiteral("*.css")})) {
        for (const QString& link : localLinks(page.filePath())) {
            ++checked;
            if (!QFileInfo(page.dir().filePath(QUrl::fromPercentEncoding(link.toUtf8()))).isFile())
                broken.append(page.fileName() + QStringLiteral(" -> ") + link);
        }
    }
    return broken;
}

QProcessEnvironment homeIn(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    return env;
}

const QString kScript = QStringLiteral(X01_SOURCE_DIR "/scripts/install-desktop-entry");
} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_prefix;

private slots:
    void initTestCase();
    void manualStagedWithEveryLink();
    void manualInSourceTreeLinksResolve();
    void desktopEntry_data();
    void desktopEntry();
};

void TestPackaging::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_prefix = m_dir.filePath(QStringLiteral("Zelmar"));
    const Run install = run(QStringLiteral(X01_CMAKE), {QStringLiteral("--install"), QStringLiteral(X01_BUILD_DIR),
                                                        QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.exitCode == 0, install.err.constData());
}

void TestPackaging::manualStagedWithEveryLink()
{
    const QString manual = m_prefix + QStringLiteral("/ZAD/BIN/manual/");
    QVERIFY(QFileInfo(manual + QStringLiteral("index.html")).isFile());
    QVERIFY(readFile(manual + QStringLiteral("index.html")).contains("操　作　手　冊"));
    int checked = 0;
    const QStringList broken = brokenLinks(manual, checked);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    QVERIFY(checked >= 6); // the style sheet and the pictures at least
    // The pictures are staged, not reached outside the manual's folder.
    QVERIFY(QFileInfo(manual + QStringLiteral("screenshots/error-list.png")).size() > 0);
    QVERIFY(!readFile(manual + QStringLiteral("index.html")).contains("../"));

    // The library list names libraries only: nothing of the manual.
    const QByteArray list = readFile(m_prefix + QStringLiteral("/ZAD/BIN/Dlist.dat"));
    QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/ZAD/BIN/Dlist.dat")));
    QVERIFY(!list.contains("manual/"));
}

void TestPackaging::manualInSourceTreeLinksResolve()
{
    int checked = 0;
    const QStringList broken = brokenLinks(QStringLiteral(X01_SOURCE_DIR "/docs/manual"), checked);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    QVERIFY(checked >= 6);
}

void TestPackaging::desktopEntry_data()
{
    QTest::addColumn<bool>("stagedTree"); // the tree cmake installed, or a stand-in in an awkward folder
    QTest::newRow("staged tree") << true;
    QTest::newRow("folder with blanks, quote, dollar and backslash") << false;
}

void TestPackaging::desktopEntry()
{
#ifdef Q_OS_WIN
    QSKIP("the desktop entry is the Linux registration");
#endif
    QFETCH(bool, stagedTree);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QString tree = m_prefix;
    if (!stagedTree) {
        tree = scratch.filePath(QStringLiteral("my \"tax\" $HOME a\\b/Zelmar"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/ZAD/BIN")));
        QVERIFY(writeFile(tree + QStringLiteral("/ZAD/BIN/Quarnel"), "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(tree + QStringLiteral("/ZAD/BIN/Quarnel"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString home = scratch.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
    // A list of the user's own defaults, which uninstalling must keep.
    const QByteArray ownDefaults = "[Default Applications]\ntext/plain=editor.desktop\n";
    QVERIFY(writeFile(home + QStringLiteral("/.config/mimeapps.list"),
                      ownDefaults + "application/x-x01-filing=x01verifier.desktop;\n"));

    const Run install = run(QStringLiteral("bash"), {kScript, QStringLiteral("--tree"), tree}, homeIn(home));
    QVERIFY2(install.exitCode == 0, install.err.constData());
    const QString entry = home + QStringLiteral("/.local/share/applications/x01verifier.desktop");
    const QString mime = home + QStringLiteral("/.local/share/mime/packages/x01verifier-x01.xml");
    const QString text = QString::fromUtf8(readFile(entry));
    const QString program = tree + QStringLiteral("/ZAD/BIN/Quarnel");
    // The desktop entry's escapes: inside the quoted argument " ` $ \ get a backslash and % is doubled, then
    // the value's own escape doubles every backslash.
    QString quoted = program;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'$', QStringLiteral("\\$"))
        .replace(u'%', QStringLiteral("%%"));
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    QVERIFY2(text.contains(QStringLiteral("\nExec=\"%1\" VorlaneSuccess %f\n").arg(quoted)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\nMimeType=application/x-x01-filing;\n")));
    QVERIFY(!text.contains(u'@'));
    QCOMPARE(readFile(mime), readFile(QStringLiteral(X01_SOURCE_DIR "/packaging/linux/x01verifier-x01.xml")));
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        // The user's MIME database knows the type, in any letter case.
        const QByteArray globs = readFile(home + QStringLiteral("/.local/share/mime/globs2"));
        QVERIFY2(globs.contains("application/x-x01-filing:*.x01"), globs.constData());
    }
    // Nothing but the entry is left in the folder (no temporary file).
    QCOMPARE(QDir(home + QStringLiteral("/.local/share/applications")).entryList(QDir::Hidden | QDir::Files),
             QStringList{QStringLiteral("x01verifier.desktop")});
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        // What a file manager asks: the type of a filing in either letter case, and the program that opens it.
        for (const QString& name : {QStringLiteral("12345675.X01"), QStringLiteral("12345675.x01")}) {
            QVERIFY(writeFile(scratch.filePath(name), "12345675|A000000|\r\n"));
            const Run info = run(gio,
                                 {QStringLiteral("info"), QStringLiteral("-a"),
                                  QStringLiteral("standard::content-type"), scratch.filePath(name)},
                                 homeIn(home));
            QVERIFY2(info.out.contains("standard::content-type: application/x-x01-filing"), info.out.constData());
        }
        const Run handler =
            run(gio, {QStringLiteral("mime"), QStringLiteral("application/x-x01-filing")}, homeIn(home));
        QVERIFY2(handler.out.contains(": x01verifier.desktop\n"), handler.out.constData());
    }

    const Run uninstall = run(QStringLiteral("bash"), {kScript, QStringLiteral("--uninstall")}, homeIn(home));
    QVERIFY2(uninstall.exitCode == 0, uninstall.err.constData());
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(!QFileInfo::exists(mime));
    const QByteArray defaults = readFile(home + QStringLiteral("/.config/mimeapps.list"));
    QVERIFY2(defaults.startsWith(ownDefaults) && !defaults.contains("x01"), defaults.constData());
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        QVERIFY(!readFile(home + QStringLiteral("/.local/share/mime/globs2")).contains("x01"));
}

QTEST_GUILESS_MAIN(TestPackaging)
#include "TestPackaging.moc"
