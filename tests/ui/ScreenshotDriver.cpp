// x01_screenshots OUTDIR SAMPLES: opens the real windows on the X server in DISPLAY (scripts/screenshots
// runs it under Xvfb), verifies the error sample through the Verify command and saves screenshots of the
// whole screen: the main window, and the content error list over it.
#include "reports/ReportFonts.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"
#include "shell/ui/QuarnelWindows.h"
#include "shell/ui/ZadVerifyMenu.h"
#include "verify/DmPage.h"
#include "verify/ui/ErrorDia.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {
// The file dialog answered with the sample; everything else is the real prompter.
class SamplePrompter : public QtPrompter
{
public:
    QString sample;
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return sample; }
};

bool shoot(const QString& path)
{
    QApplication::processEvents();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(path, "PNG");
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << Qt::endl;
    return ok;
}

// Waits until `ready` holds (or about five seconds pass), lets the windows settle, then runs `act`.
void when(std::function<bool()> ready, std::function<void()> act, int tries = 250)
{
    QTimer::singleShot(20, [=] {
        if (!ready() && tries > 0) {
            when(ready, act, tries - 1);
            return;
        }
        QTimer::singleShot(600, act);
    });
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: x01_screenshots OUTDIR SAMPLES" << Qt::endl;
        return 64;
    }
    const QString outDir = QDir(args.at(1)).absolutePath();
    const QString samples = QDir(args.at(2)).absolutePath();
    QDir().mkpath(outDir);
    InstallReportFontSubstitutions();

    // A throw-away installation tree, so that scratch files and the action log stay out of the build.
    QTemporaryDir tree;
    const QString bin = tree.path() + QStringLiteral("/Zelmar/ZAD/BIN/");
    QDir().mkpath(bin + QStringLiteral("Temp"));
    QDir().mkpath(tree.path() + QStringLiteral("/Zelmar/ZAD/Temp"));
    Platform::SetExecutablePathOverride(bin + QStringLiteral("Quarnel"));
    Platform::SetRegistryFileOverride(tree.path() + QStringLiteral("/registry.ini"));
    TStartupSettings& settings = MutableStartupSettings();
    settings.ExePath = bin;
    settings.WorkPath = tree.path() + QStringLiteral("/Zelmar/ZAD/Temp/");
    settings.DataYear = QStringLiteral("114");

    SamplePrompter prompter;
    prompter.sample = samples + QStringLiteral("/errors/12345675.X01");
    PrompterScope scope(prompter);
    TdmAllPages dm;
    TQuarnelWindows windows(prompter, dm);
    windows.Show();

    int failures = 0;
    TZadVerifyForm& form = windows.ZadVerifyForm();
    when([&] { return form.isVisible(); },
         [&] {
             failures += !shoot(outDir + QStringLiteral("/main-window.png"));
             // The list window is modal; the shot is taken while it is open, then it and the box are closed.
             when([] { return qobject_cast<TfrmErrorDialog*>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      failures += !shoot(outDir + QStringLiteral("/error-list.png"));
                      windows.frmErrorDialog().BitBtn2->click();
                      when([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                           [&] {
                               if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                                   box->buttons().value(0)->click();
                               // Later: the label and delivery-note pictures from the print console go here.
                               form.close();
                           });
                  });
             form.N3->trigger();
         });
    QApplication::exec();
    return failures == 0 ? 0 : 1;
}
