#include "QuarnelWindows.h"

#include "ZadVerifyMenu.h"
#include "controls/AccessibleNames.h"
#include "services/ui/PIAWSWaitForm.h"
#include "services/ui/QtPrompter.h"
#include "unitVeriVersion.h"
#include "verify/ui/ErrorDia.h"
#include "verify/ui/unitGetVan.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <utility>

TQuarnelWindows::TQuarnelWindows(QtPrompter& prompter, TdmAllPages& dm) : m_prompter(prompter)
{
    InstallAccessibleNames();
    m_main = std::make_unique<TZadVerifyForm>(dm);
    // Boxes and dialogs are modal to the main window from here on.
    m_prompter.setMainWindow(m_main.get());
    m_version = new TfrmVeriVersion(m_main.get());
    m_main->SetVersionWindow(m_version);
    m_errorDialog = new TfrmErrorDialog(m_main.get());
    m_prompter.setErrorListHandler(
        [dialog = m_errorDialog](const ErrorListRequest& request) { dialog->ShowList(request); });
    m_prompter.waitWindow();
    m_prompter.getVanWindow();
    // A box or a verification in progress keeps handed-over files waiting; they are tried again now and then.
    m_handedRetry.setInterval(500);
    QObject::connect(&m_handedRetry, &QTimer::timeout, m_main.get(), [this] { TakeHandedFiles({}); });
}

TQuarnelWindows::~TQuarnelWindows()
{
    m_prompter.setErrorListHandler({});
    m_prompter.setMainWindow(nullptr);
}

void TQuarnelWindows::Show() { Show(QCoreApplication::arguments()); }

void TQuarnelWindows::Show(const QStringList& arguments)
{
    // Without a window manager nobody honours the maximised state; the screen's size stands in for it.
    if (QScreen* screen = m_main->screen())
        m_main->setGeometry(screen->availableGeometry());
    m_main->showMaximized();
    const QStringList files = TZadVerifyForm::FilesFromArguments(arguments);
    if (!files.isEmpty())
        QTimer::singleShot(0, m_main.get(), [main = m_main.get(), files] { main->VerifyFiles(files); });
}

void TQuarnelWindows::TakeHandedFiles(const QStringList& files)
{
    m_handed += files;
    if (m_handed.isEmpty())
        return;
    if (!files.isEmpty()) {
        if (m_main->isMinimized())
            m_main->showMaximized();
        m_main->raise();
        m_main->activateWindow();
    }
    if (m_main->IsVerifying() || QApplication::activeModalWidget()) {
        m_handedRetry.start();
        return;
    }
    m_handedRetry.stop();
    const QStringList taken = std::exchange(m_handed, {});
    m_main->VerifyFiles(taken);
}
