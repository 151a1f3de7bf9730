// x01check: the verifier without windows. Parse, run, print, exit code.
#include "X01Check.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("x01check"));
    return RunX01Check(QCoreApplication::arguments().mid(1));
}
