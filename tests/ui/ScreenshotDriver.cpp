// x01_screenshots OUTDIR SAMPLES: opens the real windows on the X server in DISPLAY (scripts/screenshots
// runs it under Xvfb) and saves screenshots of the whole screen: the main window; the content error list of the
// error sample through the Verify command, with the question before its saved list is replaced; the summary of
// both samples verified together; the printing console with the clean sample read; the tax registration number
// prompt of an enciphered copy of the clean sample.
#include "controls/GradBtn.h"
#include "reports/ReportFonts.h"
#include "reports/ui/VerifyPrint.h"
#include "services/AESEncrypt.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"
#include "shell/ui/QtTranslation.h"
#include "shell/ui/QuarnelWindows.h"
#include "shell/ui/ZadVerifyMenu.h"
#include "verify/DmPage.h"
#include "verify/ui/ErrorDia.h"
#include "verify/ui/VerifySummary.h"
#include "verify/ui/unitGetVan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {
// The file dialogs answered from lists; everything else is the real prompter.
class SamplePrompter : public QtPrompter
{
public:
    QStringList openFiles;
    QString saveFile;
    QString chooseOpenFile(const QString&, const QString&, const QString&) override
    {
        return openFiles.isEmpty() ? QString() : openFiles.takeFirst();
    }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return saveFile; }
};

template <typename W> W* modal() { return qobject_cast<W*>(QApplication::activeModalWidget()); }

void pressInBox(QMessageBox::StandardButton which)
{
    if (auto* box = modal<QMessageBox>()) {
        QAbstractButton* button = box->button(which) ? box->button(which) : box->buttons().value(0);
        button->click();
    }
}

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
    InstallQtTranslation();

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
    // The samples are copied into the throw-away tree, so that no path of the build machine shows.
    const QString filings = tree.path() + QStringLiteral("/申報檔案/");
    const QString clean = filings + QStringLiteral("12345675.X01");
    const QString errors = filings + QStringLiteral("內容錯誤/12345675.X01");
    const QString enciphered = filings + QStringLiteral("加密/12345675.X01");
    QDir().mkpath(filings + QStringLiteral("加密"));
    QDir().mkpath(filings + QStringLiteral("內容錯誤"));
    QFile::copy(samples + QStringLiteral("/12345675.X01"), clean);
    QFile::copy(samples + QStringLiteral("/errors/12345675.X01"), errors);
    prompter.openFiles = {errors, clean};
    // An older list where the list is saved, so that the question before replacing it shows.
    prompter.saveFile = filings + QStringLiteral("12345675_Error.TXT");
    QFile older(prompter.saveFile);
    if (older.open(QIODevice::WriteOnly))
        older.write("older list\r\n");
    older.close();
    PrompterScope scope(prompter);
    TdmAllPages dm;
    TQuarnelWindows windows(prompter, dm);
    windows.Show();

    int failures = 0;
    TZadVerifyForm& form = windows.ZadVerifyForm();
    const auto numberPrompt = [&] {
        // An enciphered copy of the clean sample: Verify asks for the number; cancelled after the shot.
        TAESEncrypt writer;
        writer.PW = Platform::ToAnsi(QStringLiteral("A12345678"));
        QFile plain(clean);
        if (plain.open(QIODevice::ReadOnly))
            writer.EncryptByString(plain.readAll());
        QFile file(enciphered);
        if (file.open(QIODevice::WriteOnly))
            file.write(writer.getString());
        file.close();
        prompter.openFiles = {enciphered};
        when([] { return modal<TfrmGetVan>() != nullptr; },
             [&] {
                 failures += !shoot(outDir + QStringLiteral("/number-prompt.png"));
                 modal<TfrmGetVan>()->btnCancel->click();
                 QTimer::singleShot(100, [&] { form.close(); });
             });
        form.N3->trigger();
    };
    const auto console = [&] {
        // The printing console with the clean sample read.
        when([] { return modal<TVerifyPrinter>() != nullptr; },
             [&] {
                 TVerifyPrinter* printer = modal<TVerifyPrinter>();
                 printer->OpenFileBtn->click();
                 when([] { return true; },
                      [&, printer] {
                          failures += !shoot(outDir + QStringLiteral("/console.png"));
                          printer->reject();
                          QTimer::singleShot(100, numberPrompt);
                      });
             });
        form.Print1->trigger();
    };
    const auto summary = [&] {
        // Both samples at once, as when they are dropped on the window.
        when([] { return modal<TfrmVerifySummary>() != nullptr; },
             [&] {
                 failures += !shoot(outDir + QStringLiteral("/summary.png"));
                 modal<TfrmVerifySummary>()->accept();
                 QTimer::singleShot(100, console);
             });
        form.VerifyFiles({clean, errors});
    };
    when([&] { return form.isVisible(); },
         [&] {
             failures += !shoot(outDir + QStringLiteral("/main-window.png"));
             // The list window is modal; the shot is taken while it is open.
             when([] { return modal<TfrmErrorDialog>() != nullptr; },
                  [&] {
                      failures += !shoot(outDir + QStringLiteral("/error-list.png"));
                      // Saving over the older list asks first: Qt's buttons in Chinese.
                      when([] { return modal<QMessageBox>() != nullptr; },
                           [&] {
                               failures += !shoot(outDir + QStringLiteral("/question.png"));
                               pressInBox(QMessageBox::No);
                               when([] { return modal<TfrmErrorDialog>() != nullptr; },
                                    [&] {
                                        windows.frmErrorDialog().BitBtn2->click();
                                        when([] { return modal<QMessageBox>() != nullptr; },
                                             [&] {
                                                 pressInBox(QMessageBox::Ok);
                                                 QTimer::singleShot(100, summary);
                                             });
                                    });
                           });
                      windows.frmErrorDialog().BitBtn3->click();
                  });
             form.N3->trigger();
         });
    QApplication::exec();
    return failures == 0 ? 0 : 1;
}
