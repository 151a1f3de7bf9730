#include "QuarnelWindows.h"

#include "ZadVerifyMenu.h"
#include "controls/AccessibleNames.h"
#include "services/ui/PIAWSWaitForm.h"
#include "services/ui/QtPrompter.h"
#include "unitVeriVersion.h"
#include "verify/ui/ErrorDia.h"
#include "verify/ui/unitGetVan.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTimer>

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
