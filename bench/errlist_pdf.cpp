// errlist_pdf LIST.TXT OUT.pdf — writes the error list saved by "x01check --save-list" (code page 950) as
// the error list PDF, with the page pictures in a private work folder, and prints the page count.
#include "reports/RptVeriErrLst.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: errlist_pdf LIST.TXT OUT.pdf\n");
        return 64;
    }
    QFile list(args.at(1));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "errlist_pdf: cannot read %s\n", qPrintable(args.at(1)));
        return 3;
    }
    QTemporaryDir work;
    if (!work.isValid())
        return 3;
    TStartupSettings& settings = MutableStartupSettings();
    settings.WorkPath = work.path() + u'/';
    settings.SystemId = QStringLiteral("x01");
    try {
        const QString text = Platform::FromAnsi(list.readAll());
        if (!ErrLstToPdf(text, args.at(2), false))
            return 3;
    } catch (const EAppError& error) {
        std::fprintf(stderr, "errlist_pdf: %s\n", error.what());
        return 3;
    }
    return 0;
}
