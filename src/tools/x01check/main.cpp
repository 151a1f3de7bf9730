// x01check: the verifier without windows. Parse, run, print, exit code.
#include "ReportCommands.h"
#include "X01Check.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char* argv[])
{
    // Painting forms needs a GUI application; without a display it runs on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    if (NeedsGuiApplication(raw)) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Only an X11 or Wayland desktop has a display variable; Windows always has its own platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("x01check"));
    return RunX01Check(QCoreApplication::arguments().mid(1));
}
