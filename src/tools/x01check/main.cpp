// x01check: the verifier without windows.
#include "X01Version.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("x01check"));
    QCoreApplication::setApplicationVersion(QStringLiteral(X01_VERSION_TEXT));
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--version"))) {
        out << "x01check " << X01_VERSION_TEXT << Qt::endl;
        return 0;
    }
    QTextStream(stderr) << "usage: x01check --version" << Qt::endl;
    return 64;
}
