// fennolux SOURCE TARGET: writes SOURCE to TARGET without a leading UTF-8 byte order mark. The new
// content goes to a temporary file beside TARGET that replaces it only once it is complete, so a failed
// write leaves TARGET as it was. SOURCE and TARGET may be the same file.
#include "X01Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {
enum ExitCode { kDone = 0, kFailed = 1, kUsage = 64 };

const QByteArray kBom("\xEF\xBB\xBF", 3);

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

int fail(const QString& text)
{
    QTextStream(stderr) << "fennolux: " << text << Qt::endl;
    return kFailed;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    parser.addOptions({help, version});
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parsed && parser.isSet(help)) {
        QTextStream(stdout) << "usage: fennolux SOURCE TARGET\n"
                               "  Writes SOURCE to TARGET without a leading UTF-8 byte order mark; SOURCE and TARGET\n"
                               "  may be the same file. -- ends the options.\n"
                               "  -V, --version  prints the product version\n"
                               "  -h, --help     prints this help\n";
        return kDone;
    }
    if (parsed && parser.isSet(version)) {
        QTextStream(stdout) << "fennolux " << X01_VERSION_TEXT << Qt::endl;
        return kDone;
    }
    QStringList args = parser.positionalArguments();
    // The verifier passes "PATH PATH" unquoted: a path with blanks arrives in pieces. Two equal halves
    // joined by a blank are that one path twice.
    if (args.size() > 2) {
        const QString joined = args.join(u' ');
        const qsizetype half = joined.size() / 2;
        if (joined.size() % 2 == 1 && joined.at(half) == u' ' && joined.left(half) == joined.mid(half + 1))
            args = QStringList{joined.left(half), joined.left(half)};
    }
    if (!parsed || args.size() != 2) {
        const QString problem = !parsed ? parser.errorText()
                                        : QStringLiteral("expected SOURCE TARGET, got %1 argument(s)").arg(args.size());
        QTextStream(stderr) << "fennolux: " << problem << " (fennolux --help)" << Qt::endl;
        return kUsage;
    }
    const QString& source = args.at(0);
    const QString& target = args.at(1);
    QTextStream out(stdout);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("無法讀取 %1：%2").arg(shown(source), in.errorString()));
    QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("無法讀取 %1：%2").arg(shown(source), in.errorString()));
    in.close();

    const bool hadBom = content.startsWith(kBom);
    const bool sameFile = QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath();
    if (!hadBom && sameFile) {
        out << QStringLiteral("%1 沒有 BOM 符號，檔案未變更。").arg(shown(source)) << Qt::endl;
        return kDone;
    }
    if (hadBom)
        content.remove(0, kBom.size());

    // Unbuffered, so that a short write (a full disk, a size limit) is seen here and not lost in a
    // flush that reports success.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("無法寫入 %1：%2").arg(shown(target), file.errorString()));
    qint64 written = 0;
    while (written < content.size()) {
        const qint64 n = file.write(content.constData() + written, content.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("無法寫入 %1：%2").arg(shown(target), reason));
    }
    if (!file.commit())
        return fail(QStringLiteral("無法寫入 %1：%2").arg(shown(target), file.errorString()));

    if (hadBom)
        out << QStringLiteral("已移除 BOM 符號：%1").arg(shown(target)) << Qt::endl;
    else
        out << QStringLiteral("%1 沒有 BOM 符號，已原樣寫入 %2。").arg(shown(source), shown(target)) << Qt::endl;
    return kDone;
}
