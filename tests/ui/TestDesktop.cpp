// The desktop program's windows driven for real under the offscreen platform: the main window's menu and
// background, the Verify command through to its messages and lists, saving and printing the error list,
// help and the version window.
#include "FullFolder.h"
#include "ModalWindows.h"
#include "TestFiles.h"
#include "X01Version.h"
#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "reports/ReportFonts.h"
#include "reports/ui/VerifyPrint.h"
#include "reports/ui/unitPassWdSetUp.h"
#include "services/AESEncrypt.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/PIAWSWaitForm.h"
#include "services/ui/QtPrompter.h"
#include "shell/ui/QtTranslation.h"
#include "shell/ui/QuarnelWindows.h"
#include "shell/ui/ZadVerifyMenu.h"
#include "shell/ui/unitVeriVersion.h"
#include "verify/DmPage.h"
#include "verify/RecordAtLine.h"
#include "verify/ui/ErrorDia.h"
#include "verify/ui/VerifySummary.h"
#include "verify/ui/unitGetVan.h"
#include "verify/ui/unitMsgDia.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace {
// The name at the head is part of the expected text. It reads 12345675.X01 even in
// dropOneFileVerifiesAsVerify, where the file on disk is 12345675.x01, so the tests that compare
// with this text need a filing of that number.
const QString kOkText = QStringLiteral("【 媒申檔案：12345675.X01　審  核  資  料  無  誤 】\r\n"
                                       "   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所");
// Closing text of a run that found content errors. It comes in a critical box after the error list
// has been closed.
const QString kContentText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】");
// Closing text of a run that stopped at format errors, shown in the same place as kContentText.
const QString kFormatText = QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。");
// Nine characters, used twice: as the password in enciphered and as the number typed into the
// prompt. The two must match or the enciphered samples cannot be read back.
const QString kVan = QStringLiteral("A12345678");

// X01_SAMPLES_DIR comes from the build as a string literal, so the path is fixed when the test is
// compiled.
QByteArray sample(const QString& name) { return readFile(QStringLiteral(X01_SAMPLES_DIR "/") + name); }

// Makes a format error from the clean sample by leaving out the rows whose third field is "1".
// verifyShowsLists and dropSeveralShowsSummary both expect exactly one error item from it.
QByteArray withoutEquipment()
{
    QByteArray out;
    // A text ending in a line feed splits into one empty piece more, which the length test drops.
    // value(2) gives an empty array for a row with fewer than three fields, so such a row is kept
    // instead of failing an index check.
    for (const QByteArray& line : sample(QStringLiteral("12345675.X01")).split('\n'))
        if (!line.isEmpty() && line.split('|').value(2) != "1")
            out += line + '\n';
    return out;
}

// The clean sample with its equipment rows repeated to `rows` rows, numbered anew.
QByteArray manyRows(int rows)
{
    // The rows with "1" in the third field are collected here and written after all the others, so
    // the result groups them at the end wherever they stood in the sample. The loop below takes
    // them modulo their number, so the sample must hold at least one.
    QList<QByteArray> equipment;
    QByteArray out;
    for (const QByteArray& line : sample(QStringLiteral("12345675.X01")).split('\n')) {
        if (line.split('|').value(2) == "1")
            equipment << line;
        else if (!line.isEmpty())
            out += line + '\n';
    }
    for (int i = 0; i < rows; ++i) {
        QList<QByteArray> pieces = equipment.at(i % equipment.size()).split('|');
        // The second field is the running number, padded to seven digits: i = 0 gives 0000001 and
        // i = 59999 gives 0060000. Without new numbers the repeated rows would carry the same ones
        // again.
        pieces[1] = QByteArray::number(i + 1).rightJustified(7, '0');
        out += pieces.join('|') + '\n';
    }
    return out;
}

QByteArray enciphered(const QByteArray& plain)
{
    // The password is set before the text is enciphered, and the result is read from the same
    // object afterwards. The number goes through ToAnsi because PW takes bytes, not a QString.
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// Copies of what a box showed. The checks run after the box has been answered, when the box itself
// may be gone.
struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

// Answers every message box with its default button and keeps what it showed.
class BoxAnswerer
{
public:
    // A modal box blocks the call that opened it, so the answer has to come from the box's own
    // event loop. The timer started here fires inside that loop every 10 ms. The object must
    // therefore exist before the action that opens the box.
    BoxAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Other modal windows, such as the error list or the summary, fail the cast and are
            // left to their whenModal handlers. A box already answered is skipped while it is
            // still the active one, so it is not recorded twice.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            // Noted before the callback and the click, so that a later tick which still finds this
            // box leaves it alone.
            m_last = box;
            seen.append({box->windowTitle(), box->text(), box->icon()});
            if (onBox)
                onBox(box);
            // The choice falls back in steps: the wanted button, else the default one, else the
            // first. With answer set to Yes, a question with Yes and No gets Yes, while a notice
            // with just OK has no Yes button and is closed by its default.
            QAbstractButton* button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            if (QAbstractButton* chosen = box->button(answer))
                button = chosen;
            button->click();
        });
        m_timer.start();
    }
    // In the order the boxes appeared. Tests compare the size as well as the texts, so an
    // unexpected extra box makes them fail.
    QList<SeenBox> seen;
    // Runs while the box is still open, before its button is pressed. helpShowsBoxBeforeOpening
    // uses it to look at the state at that moment.
    std::function<void(QMessageBox*)> onBox;
    // Pressed where the box has it; otherwise the default button.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;

private:
    QTimer m_timer;
    // A QPointer turns null when the box is destroyed, so a new box that happens to get the same
    // address is still taken as new.
    QPointer<QMessageBox> m_last;
};

// The windowed prompter with the file dialogs answered from queues.
class TestPrompter : public QtPrompter
{
public:
    // Answers are taken from the front, one for each dialog. An empty queue gives an empty string,
    // which is how a cancelled dialog answers, so a test that wants a cancel can simply queue
    // nothing.
    QStringList openFiles;
    QStringList saveFiles;
    QStringList openCalls; // caption|folder|filter
    QStringList saveCalls; // caption|proposed|filter
    // Texts from showWait and updateWait together, in order, so a test can compare the whole
    // sequence of stages.
    QStringList waitTexts;

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override
    {
        // The call is noted before it is answered, so a cancelled dialog counts too. The filter
        // contains bars of its own, so a reader of the entry can rely on sections 0 and 1 for
        // caption and folder, but not on a section 2 for the whole filter.
        openCalls.append(caption + u'|' + folder + u'|' + filter);
        return openFiles.isEmpty() ? QString() : openFiles.takeFirst();
    }
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override
    {
        saveCalls.append(caption + u'|' + proposedPath + u'|' + filter);
        return saveFiles.isEmpty() ? QString() : saveFiles.takeFirst();
    }
    // Called once a wait text is shown.
    std::function<void(const QString&)> onWait;

    // The hook runs after the base class has shown the text. A test that reacts in onWait
    // therefore finds the wait window already showing it, and can press its button there and then.
    void showWait(const QString& text) override
    {
        waitTexts.append(text);
        QtPrompter::showWait(text);
        if (onWait)
            onWait(text);
    }
    // Same order as in showWait: noted, shown, then the hook. batchCancelPressedAcrossFiles
    // depends on this to meet the text of the second file.
    void updateWait(const QString& text) override
    {
        waitTexts.append(text);
        QtPrompter::updateWait(text);
        if (onWait)
            onWait(text);
    }
};

// Sends a drag and drop of the files onto the widget, as the window system does.
void dropFiles(QWidget* target, const QStringList& files)
{
    // Both events hold a pointer to this object, so it has to live until the drop has been
    // delivered. A failed QVERIFY here returns from this helper alone; the calling test goes on
    // and notices by the missing outcome.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // The enter comes first because Qt offers a drop only to a widget that accepted the drag.
    // Sending the events does not wait for the verification to end, so the callers wait for its
    // outcome with a QTRY macro.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// A click as the window system delivers it: to the widget's window at the widget's place, so that a window
// which a modal one blocks does not get it.
void clickInWindow(QWidget* widget)
{
    // windowHandle is null until the widget has a native window, so the widget's window must have
    // been shown once.
    QWindow* window = widget->window()->windowHandle();
    QVERIFY(window);
    // The widget's centre is mapped to the coordinates of its top-level window, since the event
    // goes to that window and Qt finds the child under the point.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), widget->rect().center()));
}

// A key as the window system delivers it, to the window of the widget.
void keyInWindow(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = widget->window()->windowHandle();
    QVERIFY(window);
    QTest::keyClick(window, key, modifiers);
}

// An error list of many pages.
QString longErrorList()
{
    // The line numbers are padded to seven digits, from 0000001 to 0010000. The 10000 lines match
    // the count passed with the request in errorListPdfCancelledFromWaitWindow, and they give the
    // PDF enough pages to be stopped well before its end.
    QString text = QStringLiteral("\r\n");
    for (int i = 1; i <= 10000; ++i)
        text += QStringLiteral("　E0001　　第 %1 行 「適用法律」欄位空白\r\n").arg(i, 7, 10, QLatin1Char('0'));
    return text;
}

// A cell without an item becomes an empty string, so the list has one entry for each column and
// positions stay comparable.
QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts.append(table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

// Every named control below an accessible interface, as "role: name".
void walkAccessible(QAccessibleInterface* iface, QStringList& names, int depth = 0)
{
    // The depth limit ends the walk in a tree that nests very deeply or leads back to itself.
    // Interfaces more than twelve levels below the start are not looked at.
    if (!iface || depth > 12)
        return;
    const QAccessible::Role role = iface->role();
    static const QList<QAccessible::Role> named{
        QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::MenuItem,
        QAccessible::Grouping,   QAccessible::Dialog,   QAccessible::Window,      QAccessible::StaticText};
    // Unnamed static texts are mere decoration and are left out, while an unnamed control of the
    // other roles is kept with an empty name. The number and ": " in front are cut off again at
    // the first ": " in accessibleNamesReadAsWords.
    if (named.contains(role) && !(role == QAccessible::StaticText && iface->text(QAccessible::Name).isEmpty()))
        names.append(QString::number(int(role)) + QStringLiteral(": ") + iface->text(QAccessible::Name));
    for (int i = 0; i < iface->childCount(); ++i)
        walkAccessible(iface->child(i), names, depth + 1);
}

// Separators appear as "-", so comparing the list checks the grouping of a menu along with its
// items and their order.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}
} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each run of a
// test, which means around each data row too. A slot ending in _data supplies the rows for the
// test of the same name. m_dir and the settings from initTestCase are shared by all of them.
class TestDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Ends in a slash, while m_install does not. Paths are joined by plain appending, so this
    // difference matters when adding one.
    QString m_bin;
    QString m_install;
    // The members below are built from the ones above: the scope and the windows refer to the
    // prompter, the windows to the data module. Declaration order makes destruction run the other
    // way, as cleanup does by hand.
    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<PrompterScope> m_scope;
    std::unique_ptr<TdmAllPages> m_dm;
    std::unique_ptr<TQuarnelWindows> m_windows;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowMenuAndCaption();
    void backgroundPaintsLogoAndNotices();
    void verifyCleanFile();
    void verifyShowsLists_data();
    void verifyShowsLists();
    void verifyEncipheredAsksForNumber();
    void errorListSavedAsUtf8WhenNeeded();
    void errorListPrints();
    void errorListOnFullDisk_data();
    void errorListOnFullDisk();
    void errorListPdfCancelledFromWaitWindow_data();
    void errorListPdfCancelledFromWaitWindow();
    void errorListResize_data();
    void errorListResize();
    void windowsOpenWideEnoughAndWhereLeft();
    void helpShowsBoxBeforeOpening();
    void manualFromHelpMenu_data();
    void manualFromHelpMenu();
    void versionWindow();
    void printItemOpensConsole();

    void backgroundClearOfLogo_data();
    void backgroundClearOfLogo();
    void openDialogsStartInLastFolder();
    void saveErrorList_data();
    void saveErrorList();
    void findingsTableShowsTheRecord();
    void dropOneFileVerifiesAsVerify();
    void handedFileWaitsForOpenBox();
    void dropSeveralShowsSummary();
    void dropMixedVerifiesTheFilings();
    void batchCancelledFromWaitWindow();
    void batchAsksNumberNamingTheFile_data();
    void batchAsksNumberNamingTheFile();
    void batchCancelPressedAcrossFiles();
    void batchWindowAnswersWhileFileRuns();
    void busyWindowTakesNoOtherWork();
    void startWithFileArguments();
    void recentFiles();
    void everyButtonHasItsOwnMnemonic();
    void qtTextsInChinese();
    void accessibleNamesReadAsWords_data();
    void accessibleNamesReadAsWords();
};

// Builds a small installation tree in the temporary folder and points the platform layer and the
// settings at it. The registry goes to a file there as well, so the tests neither read nor change
// the settings of the user who runs them.
void TestDesktop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    InstallReportFontSubstitutions();
    m_install = m_dir.path() + QStringLiteral("/Zelmar/ZAD");
    m_bin = m_install + QStringLiteral("/BIN/");
    // BIN/Temp is the folder in which the verifying tests later look for scratch copies left
    // behind. It is not the same as WorkPath, which is Temp directly under the installation.
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("Temp")));
    QVERIFY(writeFile(m_bin + QStringLiteral("Quarnel"), "program"));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    Platform::SetRegistryFileOverride(m_dir.path() + QStringLiteral("/registry.ini"));
    TStartupSettings& s = MutableStartupSettings();
    s.ExePath = m_bin;
    s.WorkPath = m_install + QStringLiteral("/Temp/");
    // The year becomes a folder name in the path of the error list's PDF, ErrLst/114/, which the
    // printing tests spell out.
    s.DataYear = QStringLiteral("114");
    // helpShowsBoxBeforeOpening expects exactly this address to be opened.
    s.HelpURL = QStringLiteral("https://portal.example.com/alltax.html?id=4");
    QDir().mkpath(s.WorkPath);
}

// Files written to m_dir stay there for the tests that follow, which is why the tests keep to
// folders or names of their own. What is renewed here is the registry file, the prompter, the data
// module and the windows.
void TestDesktop::init()
{
    // Every test starts as on a new machine: no folder or file remembered.
    QFile::remove(Platform::RegistryFile());
    // The order follows the references: the prompter first, then the scope that puts it in use,
    // then the data module, and last the windows, which take both.
    m_prompter = std::make_unique<TestPrompter>();
    m_scope = std::make_unique<PrompterScope>(*m_prompter);
    m_dm = std::make_unique<TdmAllPages>();
    m_windows = std::make_unique<TQuarnelWindows>(*m_prompter, *m_dm);
    m_windows->Show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_windows->ZadVerifyForm(), 60000));
}

// Takes things down in the reverse order of init, so no window outlives the prompter or data
// module it refers to.
void TestDesktop::cleanup()
{
    m_windows.reset();
    m_dm.reset();
    m_scope.reset();
    m_prompter.reset();
    // The tests set handlers that capture their local lists by reference. A handler left in place
    // would write to a list that no longer exists.
    Platform::SetOpenOverride({});
}

void TestDesktop::mainWindowMenuAndCaption()
{
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    QCOMPARE(form.windowTitle(),
             QStringLiteral("4.3 營利事業所得稅興建、營運及防治污染設備或技術適用投資抵減媒體申報審核主功能表"));
    // Either sign of a window filling the screen is accepted: the maximized state, or a geometry
    // equal to the free area of the screen.
    QVERIFY(form.isMaximized() || form.geometry() == form.screen()->availableGeometry());
    QStringList menus;
    for (QAction* a : form.menuBar()->actions())
        menus.append(a->text());
    QCOMPARE(menus, (QStringList{QStringLiteral("　功能表選項　(&F)"), QStringLiteral("　說　　明　(&H)")}));
    QCOMPARE(actionTexts(form.N1), (QStringList{QStringLiteral("前  端  審  核 &Verify"), QStringLiteral("-"),
                                                QStringLiteral("列  印  報  表  &Print"), QStringLiteral("-"),
                                                QStringLiteral("最  近  審  核  檔  案 &Recent"), QStringLiteral("-"),
                                                QStringLiteral("離              開 &Exit")}));
    QCOMPARE(actionTexts(form.N2), (QStringList{QStringLiteral("使　用　說　明"), QStringLiteral("版　本　說　明"),
                                                QStringLiteral("操　作　手　冊")}));
    // The ratio 428 to 281 is used again in backgroundClearOfLogo to check that a shrunk logo is
    // not distorted.
    QCOMPARE(form.imgLogo.size(), QSize(428, 281));
    QVERIFY(form.TableDefinitions());

    // The menus open from the keyboard: Alt with the access key, and F10.
    QWindow* window = form.windowHandle();
    // F10 is expected to open the first menu, so N1 appears twice. It therefore has to be closed
    // completely between the rounds.
    const QList<std::pair<QKeySequence, QMenu*>> keys{{QKeySequence(Qt::ALT | Qt::Key_F), form.N1},
                                                      {QKeySequence(Qt::ALT | Qt::Key_H), form.N2},
                                                      {QKeySequence(Qt::Key_F10), form.N1}};
    for (const auto& [key, menu] : keys) {
        // Keys reach the menu bar's shortcuts through the active window. The last round's popup
        // may have taken the activation, so it is asked for again each time.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(window, key[0].key(), key[0].keyboardModifiers());
        QTRY_VERIFY2(menu->isVisible(), qPrintable(key.toString()));
        menu->close();
        // Closing the popup can leave its title selected in the menu bar, and the next key would
        // then meet a bar that is already in use. Clearing the active action starts the next round
        // fresh.
        form.menuBar()->setActiveAction(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 60000);
    }

    // Exit closes the window.
    form.Exit1->trigger();
    QVERIFY(!form.isVisible());
}

void TestDesktop::backgroundPaintsLogoAndNotices()
{
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    const QList<TStatusLine> right = TZadVerifyForm::RightBlockLines(m_dm->VersionControl1);
    const QList<TStatusLine> left = TZadVerifyForm::LeftBlockLines();
    QCOMPARE(right.size(), 13);
    QCOMPARE(left.size(), 13);
    QCOMPARE(right.at(2).text, QStringLiteral("版　　本: 115.00"));
    QCOMPARE(right.at(8).text, QStringLiteral("網址: https://portal.example.com"));
    QCOMPARE(right.at(9).text, QStringLiteral("更新日期: 115年04月15日"));
    QCOMPARE(right.at(10).text, QString(27, u' '));
    QCOMPARE(right.at(11).text, QStringLiteral("稅務申報問題請洽各地區國稅局或分局(稽徵所)"));
    QCOMPARE(left.at(2).text, QStringLiteral("   正確報稅網站為 https://portal.example.com。"));
    for (int i = 0; i < 13; ++i) {
        QCOMPARE(right.at(i).color, QColor((i >= 3 && i <= 5) ? VclColor::Blue : VclColor::Black));
        QCOMPARE(left.at(i).color, QColor((i >= 3 && i <= 6) ? VclColor::Red : VclColor::Black));
    }
    // The anchor lies 330 left of the right edge and 280 above the bottom: 1280 - 330 = 950 and
    // 800 - 280 = 520. For 300 x 200 the same sum gives -30 and -80, with no clamping at zero.
    QCOMPARE(TZadVerifyForm::StatusAnchor(QSize(1280, 800)), QPoint(950, 520));
    QCOMPARE(TZadVerifyForm::StatusAnchor(QSize(300, 200)), QPoint(-30, -80)); // small screens: partly off

    // The painted background: white, the logo at (20, 20), both blocks below the anchor.
    const QSize screen = form.screen()->geometry().size();
    QImage image(screen, QImage::Format_RGB32);
    // Filled with black first, so that a white pixel afterwards proves the background was painted
    // and not merely left as it was.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        form.PaintBackground(painter, image.rect());
    }
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    const TBackgroundLayout layout = TZadVerifyForm::BackgroundLayout(screen, form.imgLogo.size());
    // On a low screen the layout shrinks the logo. The expected picture is then scaled with the
    // same mode to the same size, because the comparison below is pixel for pixel. Both images are
    // RGB32, so their pixel values can be compared directly.
    const QImage logo = (layout.logo.size() == form.imgLogo.size()
                             ? form.imgLogo
                             : form.imgLogo.scaled(layout.logo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                            .convertToFormat(QImage::Format_RGB32);
    // The last point is the lower right corner of the logo, which agrees only if the size is right
    // as well as the position.
    for (const QPoint p :
         {QPoint(0, 0), QPoint(logo.width() / 4, logo.height() / 2), QPoint(logo.width() - 1, logo.height() - 1)})
        QCOMPARE(image.pixel(p + QPoint(20, 20)), logo.pixel(p));
    const QPoint anchor = layout.anchor;
    // The rectangle is cut to the image first, since on a small screen part of a text line can lie
    // outside it and reading a pixel there would be invalid.
    const auto inkIn = [&](const QRect& r, auto test) {
        for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
                if (test(image.pixelColor(x, y)))
                    return true;
        return false;
    };
    // Strict limits: smoothed edges of black letters or pale mixtures do not count, just pixels
    // close to the pure colour.
    const auto blue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    const auto red = [](const QColor& c) { return c.red() > 200 && c.blue() < 60 && c.green() < 60; };
    const auto line = [&](int x, int i) { return QRect(x, anchor.y() + 17 * i - 50, 330, 17); };
    // The lines that must be free of colour lie two past the last coloured one: 7 after 5 on the
    // right, 8 after 6 on the left. A stroke that reaches slightly into the next band does not
    // upset the check.
    QVERIFY(inkIn(line(anchor.x(), 3), blue));
    QVERIFY(!inkIn(line(anchor.x(), 7), blue));
    QVERIFY(inkIn(line(anchor.x() - 420, 4), red));
    QVERIFY(!inkIn(line(anchor.x() - 420, 8), red));

    // The frame repaints its whole background when resized.
    form.showNormal();
    form.resize(500, 300);
    QTRY_COMPARE_WITH_TIMEOUT(form.size(), QSize(500, 300), 60000);
    RunQueuedEvents(); // the window system's own geometry events of showNormal and resize
    // The viewport is grabbed instead of calling PaintBackground, so this picture comes by way of
    // the real paint event after the resize.
    const QImage shot = form.ClientArea->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::white));
    const QPoint inLogo(logo.width() / 4, logo.height() / 2);
    // The grabbed picture is in device pixels, so the logical point is multiplied by the ratio; at
    // a ratio of 2 the point (20, 20) is found at (40, 40). The logo is compared in the size laid
    // out for the screen, although the window now measures 500 x 300.
    QCOMPARE(shot.pixel(shot.devicePixelRatio() * (inLogo + QPoint(20, 20))), logo.pixel(inLogo));
}

void TestDesktop::verifyCleanFile()
{
    const QString file = m_dir.path() + QStringLiteral("/clean/12345675.X01");
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    // One answer is queued. The second Verify at the end of the test finds the queue empty and so
    // counts as cancelled.
    m_prompter->openFiles = {file};
    BoxAnswerer boxes;
    m_windows->ZadVerifyForm().N3->trigger();
    // With no folder remembered the dialog starts in the installation root. trigger returns when
    // the run and its closing box are done, so these checks need no waiting.
    QCOMPARE(m_prompter->openCalls, QStringList{QStringLiteral(" 開 啟 媒 申 檔 案 Open File|") + m_install +
                                                QStringLiteral("/|*.X01|*.X01|*.*|*.*")});
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).caption, QStringLiteral("系統提示訊息"));
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Information);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    // The wait window tells each stage, the design's loading text among them.
    QCOMPARE(m_prompter->waitTexts,
             (QStringList{QStringLiteral("讀取檔案…"), QStringLiteral("檢查格式…"),
                          QStringLiteral("申報資料檔案讀取中...請稍候..."), QStringLiteral("審核資料…")}));
    QVERIFY(!m_prompter->waitWindow().isVisible());
    // No scratch copy is left.
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());

    // A cancelled file choice does nothing.
    m_windows->ZadVerifyForm().N3->trigger();
    QCOMPARE(boxes.seen.size(), 1);
}

void TestDesktop::verifyShowsLists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("finalBox");
    QTest::addColumn<int>("count");
    // The last column is the number of error items that the list adds up at its end. It also goes
    // into the name of the saved file, so the two rows must have different counts.
    QTest::newRow("content errors") << sample(QStringLiteral("errors/12345675.X01"))
                                    << QStringLiteral("【﹝二﹞資料內容錯誤】") << kContentText << 4;
    QTest::newRow("format errors") << withoutEquipment() << QStringLiteral("【﹝一﹞資料格式錯誤】") << kFormatText
                                   << 1;
}

void TestDesktop::verifyShowsLists()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, finalBox);
    QFETCH(int, count);
    // Each row gets a folder named after it, such as content_errors, because the file itself must
    // keep the name 12345675.X01 in both.
    const QString file = m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') +
                         QStringLiteral("/12345675.X01");
    QVERIFY(writeFile(file, content));
    const QString saved = m_dir.path() + QStringLiteral("/saved-") + QString::number(count) + QStringLiteral(".TXT");
    // An existing file at the chosen place makes the program ask before replacing it, which is the
    // first of the three boxes expected below.
    QVERIFY(writeFile(saved, "an older list"));
    m_prompter->openFiles = {file};
    m_prompter->saveFiles = {saved};

    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // replace the older list
    QString shown;
    // The checks inside the handler run only if the dialog opens. Without this flag, a run that
    // never showed the list would pass them by unnoticed.
    bool handled = false;
    // The handler is set up before the command is triggered, because trigger does not return while
    // the dialog is open. Saving comes before closing; once the dialog is closed its buttons can
    // no longer be used.
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        handled = true;
        shown = dialog->Memo1->toPlainText();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("【 錯   誤   清   單 】ErrorList "));
        QVERIFY(dialog->Memo1->isReadOnly());
        QCOMPARE(dialog->BitBtn1->text(), QStringLiteral("列印錯誤清單 &Print"));
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton); // save
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton); // close
    });
    m_windows->ZadVerifyForm().N3->trigger();

    QVERIFY(handled);
    // On failure the first 300 characters of the list are printed, enough to show which heading
    // appeared instead.
    QVERIFY2(shown.contains(title), qPrintable(shown.left(300)));
    QVERIFY(shown.contains(QStringLiteral("合計錯誤項目： ") + QString::number(count)));
    // Asked before the older list is replaced, told where the list went, then the run's own message.
    QCOMPARE(boxes.seen.size(), 3);
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Question);
    QVERIFY(boxes.seen.at(0).text.contains(QDir::toNativeSeparators(saved)));
    QCOMPARE(boxes.seen.at(1).text, QStringLiteral("錯誤清單已存檔：\r\n") + QDir::toNativeSeparators(saved));
    QCOMPARE(boxes.seen.at(2).caption, QStringLiteral("系統異常例外"));
    QCOMPARE(boxes.seen.at(2).icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen.at(2).text, finalBox);

    // Saved where the user chose, proposed as the number + "_Error.TXT" in the filing's folder, in code page
    // 950 with CR LF: exactly the text shown.
    QCOMPARE(m_prompter->saveCalls, QStringList{QStringLiteral("存檔|") + QFileInfo(file).absolutePath() +
                                                QStringLiteral("/12345675_Error.TXT|錯誤清單 *.TXT|*.TXT")});
    const QByteArray bytes = readFile(saved);
    // The byte order mark belongs to the UTF-8 form, which errorListSavedAsUtf8WhenNeeded covers.
    // A list that fits the code page must come without it.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    bool valid = false;
    const QString text = Platform::FromAnsi(bytes, &valid);
    QVERIFY(valid);
    // Looks for a line feed with something other than a carriage return before it. One such place
    // would mean a line end was written bare.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // The text box hands out its lines with plain line feeds and without the list's final line
    // break. One is added to the shown text, and the saved CR LF are reduced before comparing.
    QCOMPARE(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), shown + u'\n');
    QCOMPARE(text, m_windows->frmErrorDialog().ListText());
}

void TestDesktop::verifyEncipheredAsksForNumber()
{
    const QString file = m_dir.path() + QStringLiteral("/enciphered/12345675.X01");
    QVERIFY(writeFile(file, enciphered(sample(QStringLiteral("12345675.X01")))));
    m_prompter->openFiles = {file};
    BoxAnswerer boxes;
    bool refused = false;
    whenModal<TfrmGetVan>([&](TfrmGetVan* prompt) {
        // Eight of the nine characters go in first. The refusal box is answered by the BoxAnswerer
        // while this handler waits. The ninth character is then typed behind the eight already
        // there, so the test also relies on the field keeping its content after a refusal.
        QTest::keyClicks(prompt->Van, kVan.left(8));
        QTest::mouseClick(prompt->btnLogin, Qt::LeftButton); // 8 characters: refused, stays open
        refused = prompt->isVisible();
        QTest::keyClicks(prompt->Van, kVan.mid(8));
        QTest::mouseClick(prompt->btnLogin, Qt::LeftButton);
    });
    m_windows->ZadVerifyForm().N3->trigger();
    QVERIFY(refused);
    // First the refusal, then the result of the clean run. A third box would mean the completed
    // number was not accepted.
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("請輸入正確之稅籍編號!"));
    QCOMPARE(boxes.seen.at(1).text, kOkText);
}

void TestDesktop::errorListSavedAsUtf8WhenNeeded()
{
    const QString saved = m_dir.path() + QStringLiteral("/utf8.TXT");
    m_prompter->saveFiles = {saved};
    BoxAnswerer boxes;
    // The character 𠀀 lies outside the basic plane and has no place in code page 950, so the list
    // cannot be saved in the usual encoding without loss.
    const QString list = QStringLiteral("\r\n第 1 行 𠀀 罕用字\r\n");
    whenModal<TfrmErrorDialog>([](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 1});
    // The file is new, so no question about replacing comes first. The single notice has to name
    // both the encoding and the place.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Information);
    QVERIFY(boxes.seen.at(0).text.contains(QStringLiteral("UTF-8")));
    QVERIFY(boxes.seen.at(0).text.contains(QDir::toNativeSeparators(saved)));
    // The bytes are the list as it was passed in, CR LF included, with the mark in front.
    QCOMPARE(readFile(saved), QByteArray("\xEF\xBB\xBF") + list.toUtf8());

    // A cancelled save dialog writes nothing and says nothing.
    whenModal<TfrmErrorDialog>([](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    // The save queue was used up by the first round, so this dialog is answered as cancelled. The
    // count of boxes stays at 1 from before.
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 1});
    QCOMPARE(boxes.seen.size(), 1);
}

void TestDesktop::errorListPrints()
{
    const QString upload = m_dir.path() + QStringLiteral("/upload/");
    // The PDF goes below the folder stored under this value, in ErrLst, then the data year, then a
    // file named after the filing's number.
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"), upload);
    QStringList opened;
    // Takes the place of opening the file in a viewer. Returning true reports success, so no
    // message about a failed opening appears.
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return true;
    });
    bool cursorRestored = false;
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
        // Looked at while the dialog is still open, straight after the print click has returned.
        // An override cursor left set would stay on the whole application.
        cursorRestored = QApplication::overrideCursor() == nullptr;
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_windows->frmErrorDialog().ShowList(
        {QStringLiteral("2"), QStringLiteral("\r\n　錯誤清單第一行\r\n"), QStringLiteral("12345675"), 1});
    QVERIFY(cursorRestored);
    const QString pdf = upload + QStringLiteral("ErrLst/114/12345675-錯誤清單.pdf");
    QVERIFY(QFileInfo(pdf).size() > 0);
    QVERIFY(readFile(pdf).startsWith("%PDF"));
    QCOMPARE(opened.size(), 1);
}

void TestDesktop::errorListOnFullDisk_data()
{
    QTest::addColumn<bool>("print");
    QTest::newRow("save") << false;
    QTest::newRow("print") << true;
}

void TestDesktop::errorListOnFullDisk()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, print);
    // A full file system where it can be mounted (root), else a file size limit on this process while it writes.
    const QString full = m_dir.path() + QStringLiteral("/full-") + QString::fromLatin1(QTest::currentDataTag());
    // Declared at the top of the test, so that the mount lasts through the checks that read the
    // older file and list its folder.
    TFullFolder folder;
    const bool mounted = folder.Mount(full, 1024 * 1024);
    const QString target = print ? full + QStringLiteral("/upload/ErrLst/114/12345675-錯誤清單.pdf")
                                 : full + QStringLiteral("/lists/12345675_Error.TXT");
    const QByteArray older = "an older file of the same name";
    QVERIFY(writeFile(target, older));
    // The remaining space is taken after the older file has been written; the other way round that
    // file would not fit.
    QVERIFY(!mounted || folder.LeaveFree(0));
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"),
                             full + QStringLiteral("/upload/"));
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return true;
    });
    m_prompter->saveFiles = {target};
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // replace the older list
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        // The size limit holds for the whole process, so it is set just before the click and
        // lifted right after it. Anything else the test writes in that time would be subject to it
        // as well. The optional lets the mounted case run without one.
        std::optional<TFileSizeLimit> limit;
        if (!mounted)
            limit.emplace(1024);
        QTest::mouseClick(print ? dialog->BitBtn1 : dialog->BitBtn3, Qt::LeftButton);
        limit.reset();
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    QString list = QStringLiteral("\r\n");
    // A line takes about 50 bytes in code page 950, so 300 of them come to some 15,000 bytes, far
    // above the limit of 1024.
    for (int line = 1; line <= 300; ++line)
        list += QStringLiteral("　第 %1 行　錯誤清單的一行，足以超過剩下的空間。\r\n").arg(line);
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 300});
    Platform::SetOpenOverride({});

    // The default error box, naming the folder and the cause; the older file kept, nothing beside it.
    QVERIFY(!boxes.seen.isEmpty());
    // The last box is the one examined, because saving over an existing file first brings the
    // question whether to replace it.
    const SeenBox& box = boxes.seen.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString cause = mounted ? TFullFolder::DiskFullCause() : TFullFolder::SizeLimitCause();
    QVERIFY2(box.text.contains(QStringLiteral(" 無法寫入（") + cause + u'）'), qPrintable(box.text));
    // Which folder is named depends on where writing fails first. On a full mount, and when
    // saving, that is the target's own folder. Printing under the size limit already fails in the
    // installation's Temp, which lies on the ordinary disk and therefore works in the mounted
    // case.
    QVERIFY2(box.text.contains(QStringLiteral("資料夾 ") +
                               QDir::toNativeSeparators(mounted || !print ? QFileInfo(target).absolutePath()
                                                                          : m_install + QStringLiteral("/Temp"))),
             qPrintable(box.text));
    QCOMPARE(readFile(target), older);
    // Hidden entries are listed too, so a half-written temporary file beside the target would be
    // seen whatever its name.
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(target).fileName()});
    QVERIFY(opened.isEmpty());
    // Page pictures made for the PDF must be cleared away after a failure as well, in subfolders
    // too.
    QDirIterator pictures(m_install + QStringLiteral("/Temp"), {QStringLiteral("*.png")}, QDir::Files,
                          QDirIterator::Subdirectories);
    QVERIFY(!pictures.hasNext());
#else
    QSKIP("needs a Linux file system or file size limit");
#endif
}

void TestDesktop::errorListPdfCancelledFromWaitWindow_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("fromSummary");
    QTest::addColumn<QString>("stage"); // the wait text at which 取消 is pressed
    // The stage is compared as the beginning of the wait text. "產製 PDF 第" is followed by the page
    // numbers, so it matches from the first page on, while the layout text appears before any page
    // is made.
    const QString pages = QStringLiteral("產製 PDF 第");
    const QString layout = QStringLiteral("排列錯誤清單頁面…");
    QTest::newRow("click, pages") << false << false << pages;
    QTest::newRow("Alt+C, pages") << true << false << pages;
    QTest::newRow("click, list from the summary") << false << true << pages;
    QTest::newRow("click, laying the pages out") << false << false << layout;
}

void TestDesktop::errorListPdfCancelledFromWaitWindow()
{
    QFETCH(bool, byKey);
    QFETCH(bool, fromSummary);
    QFETCH(QString, stage);
    const QString upload = m_dir.path() + QStringLiteral("/upload-cancel/");
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"), upload);
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return true;
    });
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // "是否中斷目前作業？"
    // The one error list window of the program. It is used directly here, or opened through the
    // summary, and the wait window is expected to have it as its parent in both cases.
    TfrmErrorDialog& list = m_windows->frmErrorDialog();
    // Presses 取消 like a user the first time the wait window offers it.
    bool pressed = false;
    bool waitAboveList = false;
    // An interval of 0 fires whenever the event loop has nothing else to do, so the press comes
    // soon after the wanted stage is shown.
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        TfrmWait& wait = m_prompter->waitWindow();
        // Four conditions guard the press: not pressed before, window visible, button offered,
        // stage reached. The button can be hidden while the window is shown, so its own visibility
        // is asked for.
        if (pressed || !wait.isVisible() || !wait.btnCancel->isVisible() || !wait.Label1->text().startsWith(stage))
            return;
        pressed = true;
        waitAboveList = wait.parentWidget() == &list;
        if (byKey) {
            // Alt+C in the list is its 結束: the list must not close under its running PDF.
            keyInWindow(&list, Qt::Key_C, Qt::AltModifier);
            keyInWindow(&wait, Qt::Key_C, Qt::AltModifier);
        } else {
            clickInWindow(wait.btnCancel);
        }
    });
    bool listOpenAfter = false;
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        // The timer runs just around the click. The click does not return until the PDF is
        // finished or stopped, and the timer acts in the events handled meanwhile.
        presser.start();
        // Sent through the native window, so that the modality of the windows takes part as it
        // does for a user. A direct click on the widget would bypass it.
        clickInWindow(dialog->BitBtn1);
        presser.stop();
        listOpenAfter = dialog->isVisible();
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    const ErrorListRequest request{QStringLiteral("2"), longErrorList(), QStringLiteral("12345675"), 10000};
    if (fromSummary) {
        // A summary row put together by hand, without verifying a file. It needs the outcome and
        // an error list, since ShowDetails(0) opens the list of the first row from it.
        TVerifySummaryRow row{m_dir.path() + QStringLiteral("/12345675.X01"), {}, {}, true, {}};
        row.report.outcome = VerifyOutcome::ContentErrors;
        row.report.ban = request.ban;
        row.report.errorList = request;
        // The handler for the error list is already waiting at this point. ShowDetails opens that
        // list above the summary, its handler runs there, and the summary is accepted once the
        // list has closed.
        whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
            summary->ShowDetails(0);
            summary->accept();
        });
        m_windows->ZadVerifyForm().SummaryWindow().ShowSummary({row});
    } else {
        list.ShowList(request);
    }
    QVERIFY(pressed);
    // Just the question: stopping on request must bring neither an error box nor a notice of
    // success.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("是否中斷目前作業？"));
    // Stopped at the page it was on: no file, nothing opened.
    QVERIFY(!QFileInfo::exists(upload + QStringLiteral("ErrLst/114/12345675-錯誤清單.pdf")));
    QVERIFY(opened.isEmpty());
    QVERIFY(!m_prompter->waitWindow().isVisible());
    // A key press shows the button pressed for a moment before it acts; the PDF still stops long before its end.
    QVERIFY(!m_prompter->waitTexts.isEmpty());
    // The last wait text tells how far the work got. A text such as 第 3 / 250 頁 would give 3 and
    // 250 and pass, as 3 is less than 125.
    const QRegularExpressionMatch page =
        QRegularExpression(QStringLiteral("第 (\\d+) / (\\d+) 頁")).match(m_prompter->waitTexts.last());
    if (stage.startsWith(QStringLiteral("產製"))) {
        QVERIFY(page.hasMatch());
        QVERIFY2(page.captured(1).toInt() < page.captured(2).toInt() / 2, qPrintable(page.captured(0)));
    } else {
        QVERIFY2(!page.hasMatch(), qPrintable(page.captured(0))); // no page was made
    }
    QVERIFY(listOpenAfter);
    QVERIFY(waitAboveList);
}

void TestDesktop::errorListResize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("lefts");
    QTest::addColumn<QList<int>>("widths");
    // The offscreen screen is 800 wide: below 670 the buttons keep their places.
    QTest::newRow("narrow") << 660 << QList<int>{1, 223, 439} << QList<int>{222, 222, 222};
    // A third of the width, rounded to the nearest pixel: 700 / 3 = 233.3 gives 233, and 701 / 3 =
    // 233.7 gives 234. The second and third buttons start at one and two times that width, while
    // the first starts at 1, not 0.
    QTest::newRow("wide: thirds") << 700 << QList<int>{1, 233, 466} << QList<int>{233, 233, 233};
    QTest::newRow("wide: thirds rounded") << 701 << QList<int>{1, 234, 468} << QList<int>{234, 234, 234};
}

void TestDesktop::errorListResize()
{
    QFETCH(int, width);
    QFETCH(QList<int>, lefts);
    QFETCH(QList<int>, widths);
    // The expected positions depend on the screen's width as well as on the window's, so on
    // another screen the rows would not apply.
    if (m_windows->frmErrorDialog().screen()->geometry().width() != 800)
        QSKIP("the rule for these rows holds on a screen 800 pixels wide");
    TfrmErrorDialog& dialog = m_windows->frmErrorDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 60000));
    dialog.resize(width, 500);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.width(), width, 60000);
    // 500 is the height inside the frame. Adding the frame gives the outer height, and 65 less
    // than that is left for the text. The buttons begin directly below it.
    QCOMPARE(dialog.Memo1->height(), 500 + TfrmErrorDialog::kFrameHeight - 65);
    // In their order on the window from left to right: print, save, close. The numbers in the
    // names do not follow that order, and the expected lists above do.
    const QList<QPushButton*> buttons{dialog.BitBtn1, dialog.BitBtn3, dialog.BitBtn2};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(buttons.at(i)->x(), lefts.at(i));
        QCOMPARE(buttons.at(i)->width(), widths.at(i));
        QCOMPARE(buttons.at(i)->y(), dialog.Memo1->height());
    }
    // Never smaller than the minimum.
    dialog.resize(100, 100);
    // The minimum is given as 669 x 459 with the frame, whereas size() is without it, so the frame
    // is taken off.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.size(),
                              QSize(669 - TfrmErrorDialog::kFrameWidth, 459 - TfrmErrorDialog::kFrameHeight), 60000);
    dialog.hide();
}

void TestDesktop::windowsOpenWideEnoughAndWhereLeft()
{
    const QString file = m_dir.path() + QStringLiteral("/wide/12345675.X01");
    QVERIFY(writeFile(file, sample(QStringLiteral("errors/12345675.X01"))));
    BoxAnswerer boxes;
    int headingWidth = 0;
    int shownWidth = 0;
    int windowWidth = 0;
    const QRect placed(30, 40, 700, 480);
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        // Measured with the font the list really uses. The text must have at least eight lines, or
        // reading the heading fails on the index.
        const QFontMetrics metrics(dialog->Memo1->font());
        const QStringList lines = dialog->Memo1->toPlainText().split(u'\n');
        for (int i = 0; i < 8; ++i) // the heading
            headingWidth = std::max(headingWidth, metrics.horizontalAdvance(lines.at(i)));
        // The viewport is the part of the text box that shows text, without borders and scroll
        // bar. The window's own width would make the heading seem to fit when it does not.
        shownWidth = dialog->Memo1->viewport()->width();
        // Taken before the move below, because this is the width the program chose by itself.
        windowWidth = dialog->width();
        // The user moves and sizes it, then closes it.
        dialog->setGeometry(placed);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->geometry(), placed, 60000);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_prompter->openFiles = {file};
    m_windows->ZadVerifyForm().N3->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(shownWidth > 0, 60000);
    const int screenWidth = m_windows->frmErrorDialog().screen()->availableGeometry().width();
    // The heading fits, or the window takes the screen's width.
    QVERIFY2(shownWidth >= headingWidth || windowWidth == screenWidth - TfrmErrorDialog::kFrameWidth,
             qPrintable(QStringLiteral("%1 < %2, window %3").arg(shownWidth).arg(headingWidth).arg(windowWidth)));
    QVERIFY(windowWidth > 680);

    // The next list opens where the last one was left, and so does the summary.
    QRect reopened;
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        reopened = dialog->geometry();
        // Closed by accept here, whereas the first time it was closed by the button; the place is
        // taken over from the earlier closing.
        dialog->accept();
    });
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), QStringLiteral("\r\n"), QStringLiteral("12345675"), 0});
    QCOMPARE(reopened, placed);

    TfrmVerifySummary& summary = m_windows->ZadVerifyForm().SummaryWindow();
    // Differs from the error list's place in all four numbers, so the check would fail if one
    // window took over the geometry of the other.
    const QRect summaryPlaced(50, 60, 640, 400);
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* window) {
        window->setGeometry(summaryPlaced);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), summaryPlaced, 60000);
        QTest::mouseClick(window->btnClose, Qt::LeftButton);
    });
    // A summary without rows is enough, as just the window's place matters here.
    summary.ShowSummary({});
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* window) {
        reopened = window->geometry();
        window->accept();
    });
    summary.ShowSummary({});
    QCOMPARE(reopened, summaryPlaced);
}

void TestDesktop::helpShowsBoxBeforeOpening()
{
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& url) {
        opened.append(url);
        // Returning false makes the opening fail, and the single box expected below proves that
        // this stays without a message.
        return false; // a failure is not reported
    });
    BoxAnswerer boxes;
    // Starts at -1, so that the expected 0 means a box was open and nothing had been opened by
    // then. Without a box the value would stay at -1.
    int openedWhileBox = -1;
    boxes.onBox = [&](QMessageBox*) { openedWhileBox = int(opened.size()); };
    m_windows->ZadVerifyForm().N6->trigger();
    QCOMPARE(openedWhileBox, 0);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).caption, QStringLiteral("系統提示訊息"));
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    QCOMPARE(opened, QStringList{QStringLiteral("https://portal.example.com/alltax.html?id=4")});
}

void TestDesktop::manualFromHelpMenu_data()
{
    QTest::addColumn<bool>("staged");
    QTest::addColumn<bool>("opens"); // whether a program takes the file
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // %1: the manual's path
    // An empty kind stands for no message box. The other rows name the kind of box and its text,
    // with %1 replaced by the manual's path.
    QTest::newRow("staged") << true << true << QString() << QString();
    QTest::newRow("missing") << false << true << QStringLiteral("error")
                             << QStringLiteral("找不到操作手冊檔案：\r\n%1\r\n請重新安裝本程式。");
    QTest::newRow("no program for it") << true << false << QStringLiteral("info")
                                       << QStringLiteral("無法以預設程式開啟操作手冊，檔案存放於：\r\n%1");
}

void TestDesktop::manualFromHelpMenu()
{
    QFETCH(bool, staged);
    QFETCH(bool, opens);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const QString manual = m_bin + QStringLiteral("manual/index.html");
    QCOMPARE(TZadVerifyForm::ManualPath(), manual);
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("manual")));
    // Rows share the folder, so the missing case removes the file explicitly and does not rely on
    // the row before it.
    if (staged)
        QVERIFY(writeFile(manual, "<!DOCTYPE html>"));
    else
        QFile::remove(manual);
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return opens;
    });
    // Replaces the prompter from init for the length of this test. Its scope ends when the
    // function returns, before cleanup takes down the outer one, so the two are undone in the
    // right order.
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);

    // As a user: the menu's title in the menu bar, then the item in the menu that opens.
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    QMenuBar* bar = form.menuBar();
    // The point comes from the menu bar's own geometry for the title, so the click still hits when
    // the font or the text width changes.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form.N2->menuAction()).center());
    QTRY_VERIFY(form.N2->isVisible());
    QTest::mouseClick(form.N2, Qt::LeftButton, {}, form.N2->actionGeometry(form.mnuManual).center());
    QTRY_VERIFY(!form.N2->isVisible());

    // When the manual is missing, the opening must not even be tried. When no program takes the
    // file it is tried, and the message follows from its failure.
    QCOMPARE(opened, staged ? QStringList{manual} : QStringList{});
    const QList<PromptCall> boxes = prompter.messageBoxes();
    if (kind.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).kind, kind);
        QCOMPARE(boxes.at(0).text, text.arg(QDir::toNativeSeparators(manual)));
    }
    QFile::remove(manual);
}

void TestDesktop::versionWindow()
{
    bool checked = false;
    whenModal<TfrmVeriVersion>([&](TfrmVeriVersion* w) {
        checked = true;
        QCOMPARE(w->windowTitle(), QStringLiteral("版本說明"));
        // The right column holds the whole system name; window and close button grow with it.
        const int right = w->lblSystemName->width();
        QVERIFY(right >= 531);
        QVERIFY2(w->lblSystemName->sizeHint().width() <= right,
                 qPrintable(QStringLiteral("%1 > %2").arg(w->lblSystemName->sizeHint().width()).arg(right)));
        const QRect text = w->lblSystemName->contentsRect();
        // The pure text width must be below the room inside the label, so that the name is not cut
        // off at its end.
        QVERIFY(QFontMetrics(w->lblSystemName->font()).horizontalAdvance(w->lblSystemName->text()) < text.width());
        for (QWidget* c : {w->lblVersion, w->lblPeriod, w->lblDescription})
            QCOMPARE(c->width(), right);
        QVERIFY(w->lblSystemName->geometry().right() < w->width());
        // The window is 671 wide with a column of 531, and the remaining 140 stay fixed: a column
        // of 600 gives 740. The close button follows the same way, 129 + 531 = 660.
        QCOMPARE(w->size(), QSize(671 - 531 + right, 283));
        QCOMPARE(w->lblSystemName->text(),
                 QStringLiteral(" 興建、營運及防治污染設備或技術適用投資抵減媒體申報審核系統"));
        QCOMPARE(w->lblVersion->text(), QStringLiteral(" 第 115.00 版"));
        QCOMPARE(w->lblPeriod->text(), QStringLiteral(" 115年  5月  1日至115年  6月  1日"));
        QVERIFY(w->lblDescription->text().startsWith(QStringLiteral(" 稅務申報問題請洽各地區國稅局或分局(稽徵所)")));
        QVERIFY(w->lblDescription->text().endsWith(QStringLiteral("https://portal.example.com")));
        QVERIFY(!w->btnVersionCheck->isVisible());
        QCOMPARE(w->btnClose->geometry().left(), 5);
        QCOMPARE(w->btnClose->width(), 129 + right);
        QCOMPARE(w->btnClose->text(), QStringLiteral("結　　　　　束 &Close"));
        QCOMPARE(w->btnClose->colors(), GradSchemeColors(TGradScheme::Close));
        QCOMPARE(w->ExecVersion, QStringLiteral("115.00"));
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    m_windows->ZadVerifyForm().N7->trigger();
    QVERIFY(checked);
    QVERIFY(!m_windows->frmVeriVersion().isVisible());
    // Opening the window also writes a line with the running version to the action log. The log is
    // in the code page, so it is converted before searching.
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath()))
                .contains(QStringLiteral("執行版次: ") + kApplicationTitle + QStringLiteral(" - 第 115.00 1150415")));
    // The second number is padded to two digits: 1 and 5 give 1.05, not 1.5.
    QCOMPARE(TfrmVeriVersion::VersionText(1, 5), QStringLiteral(" 第 1.05 版"));
    QCOMPARE(TfrmVeriVersion::VersionText(0, 0), QStringLiteral(" 第 0.00 版"));
}

void TestDesktop::printItemOpensConsole()
{
    bool shown = false;
    whenModal<TVerifyPrinter>([&](TVerifyPrinter* console) {
        shown = true;
        QCOMPARE(console->objectName(), QStringLiteral("VerifyPrinter"));
        // Ends the console's modal loop, without which trigger below would not return.
        console->reject();
    });
    m_windows->ZadVerifyForm().Print1->trigger();
    QVERIFY(shown);
}

// By the line bands used in backgroundPaintsLogoAndNotices, the first notice line starts at the
// screen height - 330, and the full logo ends at 20 + 281 = 301. A height of 720 gives 390, which
// leaves room. 600 gives 270 and 540 gives 210, so there the logo has to shrink.
void TestDesktop::backgroundClearOfLogo_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("fullLogo"); // false: shrunk to end above the notices
    // Logical screen sizes: 1920 x 1080 at 100 %, 125 %, 150 % and 200 %, and common others.
    QTest::newRow("1920x1080 1x") << QSize(1920, 1080) << true;
    QTest::newRow("1920x1080 1.25x") << QSize(1536, 864) << true;
    QTest::newRow("1920x1080 1.5x") << QSize(1280, 720) << true;
    QTest::newRow("1920x1080 2x") << QSize(960, 540) << false;
    QTest::newRow("1280x800") << QSize(1280, 800) << true;
    QTest::newRow("1366x768") << QSize(1366, 768) << true;
    QTest::newRow("1024x768") << QSize(1024, 768) << true;
    QTest::newRow("800x600") << QSize(800, 600) << false;
    // Here the notices would start above the top of the screen, where no shrinking helps. The logo
    // keeps its size and the anchor moves away from its usual place instead.
    QTest::newRow("tiny") << QSize(300, 200) << true;
}

void TestDesktop::backgroundClearOfLogo()
{
    QFETCH(QSize, screen);
    QFETCH(bool, fullLogo);
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    const TBackgroundLayout layout = TZadVerifyForm::BackgroundLayout(screen, form.imgLogo.size());
    QCOMPARE(layout.logo.topLeft(), QPoint(20, 20));
    QCOMPARE(layout.logo.size() == form.imgLogo.size(), fullLogo);
    // Compares the ratios by cross-multiplying, without fractions. The full logo gives 0. One of
    // 305 x 200 gives 305 * 281 - 200 * 428 = 105, within the 428 that allows for rounding the
    // height by a pixel.
    QVERIFY(qAbs(layout.logo.width() * 281 - layout.logo.height() * 428) <= 428); // aspect kept
    const QRect blocks = TZadVerifyForm::StatusBlocksRect(layout.anchor);
    QVERIFY2(!layout.logo.intersects(blocks), qPrintable(QStringLiteral("logo %1,%2 %3x%4, notices from y %5")
                                                             .arg(layout.logo.x())
                                                             .arg(layout.logo.y())
                                                             .arg(layout.logo.width())
                                                             .arg(layout.logo.height())
                                                             .arg(blocks.top())));
    // The notices stay where the design puts them, except on a screen too small even for a shrunk logo.
    QCOMPARE(layout.anchor == TZadVerifyForm::StatusAnchor(screen), screen.width() > 300);

    // The notices really paint inside their rectangle: no text ink over the logo on this screen.
    const QSize own = form.screen()->geometry().size();
    const TBackgroundLayout here = TZadVerifyForm::BackgroundLayout(own, form.imgLogo.size());
    QImage withLogo(own, QImage::Format_RGB32);
    {
        QPainter painter(&withLogo);
        form.PaintBackground(painter, withLogo.rect());
    }
    QImage noticesOnly(own, QImage::Format_RGB32);
    // The notices are painted alone on white, so a pixel of another colour can only come from the
    // text.
    noticesOnly.fill(Qt::white);
    {
        QPainter painter(&noticesOnly);
        form.StatusText(painter);
    }
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (noticesOnly.pixel(x, y) != qRgb(255, 255, 255)) {
                // Checks the computed rectangle against what is really painted. If a font drew
                // beyond it, the layout check above would prove nothing.
                QVERIFY2(TZadVerifyForm::StatusBlocksRect(here.anchor).contains(x, y),
                         qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                QVERIFY(!here.logo.contains(x, y));
            }
}

void TestDesktop::openDialogsStartInLastFolder()
{
    const QString first = m_dir.path() + QStringLiteral("/season/a/12345675.X01");
    const QString second = m_dir.path() + QStringLiteral("/season/b/12345675.X01");
    QVERIFY(writeFile(first, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(second, sample(QStringLiteral("12345675.X01"))));
    // Entries read caption|folder|filter, so the folder is section 1.
    const auto folderOf = [](const QString& call) { return call.section(u'|', 1, 1); };
    BoxAnswerer boxes;
    // The empty second answer is a cancelled dialog, which must leave the remembered folder as it
    // is.
    m_prompter->openFiles = {first, QString()};
    m_windows->ZadVerifyForm().N3->trigger();
    m_windows->ZadVerifyForm().N3->trigger(); // cancelled: nothing chosen, nothing changes
    QCOMPARE(m_prompter->openCalls.size(), 2);
    QCOMPARE(folderOf(m_prompter->openCalls.at(0)), m_install + u'/');
    QCOMPARE(folderOf(m_prompter->openCalls.at(1)), QFileInfo(first).absolutePath() + u'/');

    // The printing console shares the folder, and what is chosen there counts for Verify too.
    whenModal<TVerifyPrinter>([&](TVerifyPrinter* console) {
        // The queue is filled inside the handler, so this file goes to the console's dialog and
        // not to a Verify before it.
        m_prompter->openFiles = {second};
        QCOMPARE(console->lblFileName->text(), QStringLiteral(" 尚未讀取檔案"));
        console->OpenFileBtn->click();
        const QString shown = console->lblFileName->text();
        const QString tip = console->lblFileName->toolTip();
        console->reject(); // first: a failed check below must not leave the window waiting
        QVERIFY2(shown.contains(QFileInfo(second).fileName()), qPrintable(shown));
        QCOMPARE(tip, QDir::toNativeSeparators(second));
    });
    m_windows->ZadVerifyForm().Print1->trigger();
    // The calls are numbered through the whole test: 0 and 1 are Verify, 2 is the console, 3 and 4
    // are Verify again. The last two find an empty queue and are cancelled; what counts is the
    // folder they propose.
    QCOMPARE(folderOf(m_prompter->openCalls.at(2)), QFileInfo(first).absolutePath() + u'/');
    m_windows->ZadVerifyForm().N3->trigger();
    QCOMPARE(folderOf(m_prompter->openCalls.at(3)), QFileInfo(second).absolutePath() + u'/');

    // A folder that is gone: back to the installation root.
    QVERIFY(QDir(QFileInfo(second).absolutePath()).removeRecursively());
    m_windows->ZadVerifyForm().N3->trigger();
    QCOMPARE(folderOf(m_prompter->openCalls.at(4)), m_install + u'/');
}

void TestDesktop::saveErrorList_data()
{
    QTest::addColumn<bool>("exists");
    // Stored as int and turned back into a standard button in the test. NoButton leaves the choice
    // to the box's default.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("new file") << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("existing, replaced") << true << int(QMessageBox::Yes) << true;
    // Pressing the default must keep the older file, so a hasty Enter does not destroy it.
    QTest::newRow("existing, kept (the default)") << true << int(QMessageBox::NoButton) << false;
}

void TestDesktop::saveErrorList()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, written);
    // The name joins the code of the tag's first letter with the answer's value, which keeps the
    // rows apart. "new file" gives 110 and 0, so save-1100.TXT. The two existing rows both begin
    // with 101 but differ in the answer.
    const QString saved = m_dir.path() + QStringLiteral("/save-") + QString::number(QTest::currentDataTag()[0]) +
                          QString::number(answer) + QStringLiteral(".TXT");
    QFile::remove(saved);
    if (exists)
        QVERIFY(writeFile(saved, "older"));
    m_prompter->saveFiles = {saved};
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    whenModal<TfrmErrorDialog>([](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    const QString list = QStringLiteral("\r\n　錯誤清單第一行\r\n");
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 1});
    QStringList texts;
    for (const SeenBox& box : boxes.seen)
        texts.append(box.text);
    const QString path = QDir::toNativeSeparators(saved);
    // Built in the order the boxes must come: the question if the file exists, then the notice if
    // it was written. In the row where the file is kept, the question stands alone.
    QStringList expected;
    if (exists)
        expected.append(QStringLiteral("檔案已存在：\r\n") + path + QStringLiteral("\r\n是否要覆蓋？"));
    if (written)
        expected.append(QStringLiteral("錯誤清單已存檔：\r\n") + path);
    QCOMPARE(texts, expected);
    QCOMPARE(readFile(saved), written ? Platform::ToAnsi(list) : QByteArray(exists ? "older" : ""));
}

// The findings of a verified file as x01check gives them: code, line, field, text.
struct CheckedFinding
{
    // All four are kept as the text the table shows. A finding without a line has an empty string
    // there.
    QString code, line, field, text;
    // The default comparison goes field by field and is what lets QCOMPARE compare whole lists of
    // findings.
    bool operator==(const CheckedFinding&) const = default;
};

// Reads the model as it currently stands, so the rows come in the order and selection that sorting
// and filtering give them.
QList<CheckedFinding> shownFindings(const QAbstractItemModel& model)
{
    QList<CheckedFinding> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.append({model.index(r, 0).data().toString(), model.index(r, 1).data().toString(),
                     model.index(r, 2).data().toString(), model.index(r, 3).data().toString()});
    return rows;
}

void TestDesktop::findingsTableShowsTheRecord()
{
    const QString file = m_dir.path() + QStringLiteral("/findings/12345675.X01");
    const QByteArray content = sample(QStringLiteral("errors/12345675.X01"));
    QVERIFY(writeFile(file, content));
    const QList<QByteArray> lines = content.split('\n');

    // x01check on the same file: its occurrences and its findings CSV.
    const QString checkCsv = m_dir.path() + QStringLiteral("/findings/check.csv");
    // The command-line program is run as a separate process on the same file, and its output is
    // the expectation. The two programs must agree, and no list of findings has to be kept up in
    // this test.
    QProcess check;
    check.start(QStringLiteral(X01CHECK_PATH),
                {QStringLiteral("--json"), QStringLiteral("--findings-csv"), checkCsv, QStringLiteral("--"), file});
    QVERIFY(check.waitForFinished(60000));
    // The report is taken from the first line of the output; what may follow is ignored.
    const QJsonObject report = QJsonDocument::fromJson(check.readAllStandardOutput().split('\n').first()).object();
    // One row for each occurrence, not for each finding: a code that occurs on three lines gives
    // three rows with the same code. An occurrence whose line is null gets an empty string, not 0.
    QList<CheckedFinding> expected;
    for (const QJsonValue finding : report.value(QStringLiteral("findings")).toArray())
        for (const QJsonValue at : finding[QStringLiteral("occurrences")].toArray())
            expected.append({finding[QStringLiteral("id")].toString(),
                             at[QStringLiteral("line")].isNull()
                                 ? QString()
                                 : QString::number(at[QStringLiteral("line")].toInteger()),
                             at[QStringLiteral("field")].toString(), at[QStringLiteral("text")].toString()});
    // Guards against an empty report, with which the table comparisons below would pass without
    // showing anything.
    QVERIFY(expected.size() > 1);
    const QByteArray checkRows = readFile(checkCsv);
    QVERIFY(!checkRows.isEmpty());

    const QString allCsv = m_dir.path() + QStringLiteral("/findings/all.csv");
    const QString oneCsv = m_dir.path() + QStringLiteral("/findings/one.csv");
    m_prompter->openFiles = {file};
    const QString nowhere = m_dir.path() + QStringLiteral("/findings/missing/none.csv");
    // Three answers for the three clicks on the export button, in this order: unfiltered,
    // filtered, and a folder that does not exist.
    m_prompter->saveFiles = {allCsv, oneCsv, nowhere};
    BoxAnswerer boxes;
    bool handled = false;
    QString filtered;
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        handled = true;
        // A failed check leaves the lambda early: the window must not stay open then.
        const auto closeAnyway = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        QTableView* view = dialog->FindingsView;
        QVERIFY(view->isVisible());
        // Before any sorting, the rows must also be in x01check's order, since the lists are
        // compared position by position.
        QCOMPARE(shownFindings(*view->model()), expected);

        // A click on a finding's row shows that line's record: every field by its title with the value the line
        // holds, and the fields the line's findings name marked by a symbol and a colour.
        const auto clickOn = [&](const QString& code, int line) {
            // The row is searched in the expected list and then used as a row of the view. That
            // works while the view is neither filtered nor sorted, so the calls have to stay
            // before those steps.
            int row = 0;
            while (row < expected.size() &&
                   !(expected.at(row).code == code && expected.at(row).line == QString::number(line)))
                ++row;
            if (row == expected.size())
                return QStringList{QStringLiteral("no row")};
            const QModelIndex cell = view->model()->index(row, 3);
            // A row outside the visible part has no usable place for a click, so it is scrolled
            // into view before its rectangle is asked for.
            view->scrollTo(cell);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
            QStringList marked;
            QTableWidget* record = dialog->RecordView;
            // trimmed removes a carriage return left by splitting at line feeds. The number of
            // pieces must equal the number of rows shown, or the comparison below would run past
            // one of them.
            const QList<QByteArray> pieces = lines.at(line - 1).trimmed().split('|');
            if (record->rowCount() != pieces.size())
                return QStringList{QStringLiteral("fields: %1").arg(record->rowCount())};
            for (int i = 0; i < record->rowCount(); ++i) {
                if (record->item(i, 1)->text().trimmed() != QString::fromUtf8(pieces.at(i)).trimmed())
                    return QStringList{QStringLiteral("value of ") + record->item(i, 0)->text()};
                const bool coloured = record->item(i, 0)->background().style() != Qt::NoBrush;
                // Symbol and colour must go together: one without the other is returned as an
                // error. On any mismatch the lambda returns a single telling string, which the
                // QCOMPARE at the call then prints.
                if (record->item(i, 0)->text().startsWith(QStringLiteral("▶ ")) != coloured)
                    return QStringList{QStringLiteral("colour of ") + record->item(i, 0)->text()};
                if (coloured)
                    marked.append(record->item(i, 0)->text());
            }
            return marked;
        };
        QCOMPARE(clickOn(QStringLiteral("AD06"), 12),
                 QStringList{QStringLiteral("▶ 適用法條 ('3700', '2900', '2300')")});
        QCOMPARE(dialog->RecordTitle->text(), QStringLiteral("第 12 行：X01投資設備或技術適用投資抵減稅額明細表02卡"));
        QCOMPARE(clickOn(QStringLiteral("AD12"), 30), QStringList{QStringLiteral("▶ 申報當年度(Y)抵減稅額(1)")});
        QVERIFY(dialog->RecordTitle->text().endsWith(QStringLiteral("03卡")));
        QCOMPARE(clickOn(QStringLiteral("AD12"), 6), QStringList{QStringLiteral("▶ 本年度抵減稅額(O)")});

        // Exported unfiltered: x01check's findings CSV byte for byte.
        QTest::mouseClick(dialog->ExportCsv, Qt::LeftButton);

        // Filtered to the code of the last finding by the keyboard; the export then holds just its rows.
        dialog->CodeFilter->setFocus();
        // Goes down one entry at a time as a user would. The second condition ends the loop at the
        // last entry if the code is not in the list, and the comparison after it then fails
        // instead of looping for good.
        while (dialog->CodeFilter->currentData().toString() != expected.last().code &&
               dialog->CodeFilter->currentIndex() + 1 < dialog->CodeFilter->count())
            QTest::keyClick(dialog->CodeFilter, Qt::Key_Down);
        filtered = dialog->CodeFilter->currentData().toString();
        QList<CheckedFinding> ofCode;
        for (const CheckedFinding& f : expected)
            if (f.code == filtered)
                ofCode.append(f);
        QCOMPARE(shownFindings(*view->model()), ofCode);
        // If the filter left every row in place, the filtered export could not be told from the
        // full one.
        QVERIFY(ofCode.size() < expected.size());
        QTest::mouseClick(dialog->ExportCsv, Qt::LeftButton);
        // A folder that cannot take the file: said so, nothing written.
        QTest::mouseClick(dialog->ExportCsv, Qt::LeftButton);

        // Sorted by line number as numbers when the heading is clicked.
        dialog->CodeFilter->setCurrentIndex(0);
        QHeaderView* header = view->horizontalHeader();
        // The middle of the heading is clicked, because near its edges a click takes hold of the
        // column's width and does not sort.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        qint64 last = -1;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString line = view->model()->index(r, 1).data().toString();
            // Findings without a line count as -1 and so belong at the front. Comparing as numbers
            // matters: as text, 12 would come before 6.
            const qint64 n = line.isEmpty() ? -1 : line.toLongLong();
            QVERIFY(n >= last);
            last = n;
        }
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_windows->ZadVerifyForm().N3->trigger();
    QVERIFY(handled);
    QCOMPARE(m_prompter->saveCalls.value(0), QStringLiteral("匯出 CSV|") + QFileInfo(file).absolutePath() +
                                                 QStringLiteral("/12345675_Findings.csv|CSV 檔 *.csv|*.csv"));
    QCOMPARE(readFile(allCsv), checkRows);
    QList<QByteArray> wanted;
    // The first line is the heading and is taken while the list is still empty. After it, rows are
    // chosen by their third column, which holds the code. The empty piece behind the last line
    // feed does not match and is dropped, so the line feed is added again at the end.
    for (const QByteArray& line : checkRows.split('\n'))
        if (wanted.isEmpty() || line.split(',').value(2) == filtered.toUtf8())
            wanted.append(line);
    QCOMPARE(readFile(oneCsv), wanted.join('\n') + '\n');
    QVERIFY(!QFileInfo::exists(nowhere));
    QStringList told;
    for (const SeenBox& box : boxes.seen)
        told.append(box.text);
    // The first two notices are the successful exports. The third must name the folder that could
    // not take the file; the run's own closing message is not looked at here.
    QCOMPARE(told.mid(0, 2), QStringList({QStringLiteral("錯誤明細已匯出：\r\n") + QDir::toNativeSeparators(allCsv),
                                          QStringLiteral("錯誤明細已匯出：\r\n") + QDir::toNativeSeparators(oneCsv)}));
    QVERIFY2(told.value(2).contains(QDir::toNativeSeparators(QFileInfo(nowhere).absolutePath())),
             qPrintable(told.value(2)));

    // The records stay with the data module until it is emptied or refilled; a look-up made earlier says so then.
    TRecordsByLine records(*m_dm, nullptr);
    const std::optional<ErrorListRecord> twelve = records.At(12);
    QVERIFY(twelve);
    QCOMPARE(twelve->fields.size(), lines.at(11).split('|').size());
    QVERIFY(!records.At(1000));
    // Emptying the data module must make the older look-up give nothing, and not a record that is
    // no longer there.
    m_dm->Clear();
    QVERIFY(!records.At(12));
}

void TestDesktop::dropOneFileVerifiesAsVerify()
{
    const QString file = m_dir.path() + QStringLiteral("/dropped/12345675.x01"); // any letter case
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    BoxAnswerer boxes;
    dropFiles(&m_windows->ZadVerifyForm(), {file});
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QCOMPARE(boxes.seen.at(0).caption, QStringLiteral("系統提示訊息"));
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    // The file came with the drop, so no open dialog may appear.
    QVERIFY(m_prompter->openCalls.isEmpty());
    QCOMPARE(FileHistory::RecentFiles(), QStringList{QFileInfo(file).absoluteFilePath()});
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());
}

void TestDesktop::handedFileWaitsForOpenBox()
{
    // A file a later start hands over while a box waits for an answer is verified once the box is closed, as a
    // drop of it would be.
    const QString file = m_dir.path() + QStringLiteral("/handed/12345675.X01");
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    QMessageBox box(QMessageBox::Information, QStringLiteral("box"), QStringLiteral("waiting"), QMessageBox::Ok,
                    &m_windows->ZadVerifyForm());
    // show with this modality blocks the other windows as exec would, but returns at once, so the
    // test can go on while the box is open.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
    m_windows->TakeHandedFiles({file});
    QCoreApplication::processEvents();
    // The recent list shows whether a verification has begun. It must still be empty after the
    // waiting events have been handled with the box open.
    QCOMPARE(FileHistory::RecentFiles(), QStringList());
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(box.isHidden());
    // Created after the waiting box has been closed by the key. Earlier, it would have answered
    // that box itself and recorded it.
    BoxAnswerer boxes;
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    QCOMPARE(FileHistory::RecentFiles(), QStringList{file});
}

void TestDesktop::dropSeveralShowsSummary()
{
    const QString clean = m_dir.path() + QStringLiteral("/many/a/12345675.X01");
    const QString errors = m_dir.path() + QStringLiteral("/many/b/12345675.X01");
    const QString format = m_dir.path() + QStringLiteral("/many/c/12345675.X01");
    QVERIFY(writeFile(clean, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(errors, sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(format, withoutEquipment()));
    const QString csv = m_dir.path() + QStringLiteral("/many/摘要.csv");
    m_prompter->saveFiles = {csv};

    BoxAnswerer boxes;
    QList<QStringList> rows;
    QString listShown;
    bool summaryShown = false;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        summaryShown = true;
        QCOMPARE(summary->windowTitle(), QStringLiteral("審核結果摘要"));
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            rows.append(rowTexts(summary->grdSummary, r));
        // Nothing was shown while the files were verified.
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(!m_prompter->waitWindow().isVisible());
        // Double-click on the second row: that file's error list.
        whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
            listShown = dialog->Memo1->toPlainText();
            dialog->BitBtn2->click();
        });
        QTableWidget* grid = summary->grdSummary;
        const QRect cell = grid->visualItemRect(grid->item(1, 0));
        // A plain click on the row goes before the double-click, so the row is selected when its
        // details are asked for.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseClick(summary->btnSave, Qt::LeftButton);
        QTest::mouseClick(summary->btnClose, Qt::LeftButton);
    });
    dropFiles(&m_windows->ZadVerifyForm(), {clean, errors, format});
    QTRY_VERIFY_WITH_TIMEOUT(summaryShown, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows->ZadVerifyForm().SummaryWindow().isVisible(), 60000);

    // The columns and words of x01check --summary: error codes, the lines they name, the file's SHA-256.
    const auto sha = [](const QString& path) {
        return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    };
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0),
             (QStringList{QDir::toNativeSeparators(clean), QStringLiteral("12345675"), QStringLiteral("審核無誤"),
                          QStringLiteral("0"), QStringLiteral("0"), sha(clean)}));
    // The two counts differ in kind: 4 is the number of error items, 17 the number of lines they
    // name.
    QCOMPARE(rows.at(1),
             (QStringList{QDir::toNativeSeparators(errors), QStringLiteral("12345675"), QStringLiteral("資料內容錯誤"),
                          QStringLiteral("4"), QStringLiteral("17"), sha(errors)}));
    QCOMPARE(rows.at(2),
             (QStringList{QDir::toNativeSeparators(format), QStringLiteral("12345675"), QStringLiteral("資料格式錯誤"),
                          QStringLiteral("1"), QStringLiteral("1"), sha(format)}));
    QVERIFY2(listShown.contains(QStringLiteral("【﹝二﹞資料內容錯誤】")), qPrintable(listShown.left(200)));
    QVERIFY(listShown.contains(QStringLiteral("合計錯誤項目： 4")));

    // The CSV: UTF-8 with a byte order mark, CR LF, full paths; and the user is told where it went.
    const QByteArray bytes = readFile(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The three bytes of the mark are skipped. The file ends with a line break, so the split gives
    // an empty last string, which the expected list contains too.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("檔案,統一編號,審核結果,錯誤項目數,錯誤行數,SHA-256"),
                        QDir::toNativeSeparators(clean) + QStringLiteral(",12345675,審核無誤,0,0,") + sha(clean),
                        QDir::toNativeSeparators(errors) + QStringLiteral(",12345675,資料內容錯誤,4,17,") + sha(errors),
                        QDir::toNativeSeparators(format) + QStringLiteral(",12345675,資料格式錯誤,1,1,") + sha(format),
                        QString()}));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("審核結果摘要已存檔：\r\n") + QDir::toNativeSeparators(csv));
    // Files were verified in the order dropped, and the one added last stands first.
    QCOMPARE(FileHistory::RecentFiles(), (QStringList{format, errors, clean}));
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());

    // A field holding the separator is quoted.
    TVerifySummaryRow odd{QStringLiteral("/x/a,\"b\".X01"), {}, {}, true, {}};
    odd.report.ban = QStringLiteral("a,\"b\"");
    odd.report.outcome = VerifyOutcome::Unreadable;
    // Piece 1 is the row after the heading, and it still carries its carriage return. Quotation
    // marks within a field are doubled. An unreadable file has no counts and no hash, so its last
    // three fields stay empty.
    QCOMPARE(SummaryCsv({odd}).mid(3).split('\n').value(1),
             QStringLiteral("\"%1\",\"a,\"\"b\"\"\",無法讀取,,,\r")
                 .arg(QDir::toNativeSeparators(QStringLiteral("/x/a,\"\"b\"\".X01")))
                 .toUtf8());
    // A cell a spreadsheet would run as a formula gets a leading apostrophe (no "/" in it, which Windows turns).
    TVerifySummaryRow formula{QStringLiteral("=HYPERLINK(\"evil.example\").X01"), {}, {}, true, {}};
    formula.report.ban = QStringLiteral("-1+1");
    formula.report.outcome = VerifyOutcome::Unreadable;
    // The apostrophe belongs to the cell, so it stands inside the quotation marks of the first
    // field. The second field contains neither a comma nor a quotation mark and therefore stays
    // unquoted.
    QCOMPARE(SummaryCsv({formula}).mid(3).split('\n').value(1),
             QByteArray("\"'=HYPERLINK(\"\"evil.example\"\").X01\",'-1+1,") + QStringLiteral("無法讀取,,,\r").toUtf8());
}

void TestDesktop::dropMixedVerifiesTheFilings()
{
    const QString filing = m_dir.path() + QStringLiteral("/mixed/12345675.X01");
    const QString other = m_dir.path() + QStringLiteral("/mixed/notes.txt");
    const QString folder = m_dir.path() + QStringLiteral("/mixed/folder");
    const QString empty = m_dir.path() + QStringLiteral("/mixed/empty");
    QVERIFY(writeFile(filing, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(other, "notes"));
    QVERIFY(writeFile(folder + QStringLiteral("/b/12345675.X01"), sample(QStringLiteral("12345675.X01")))); // not
    // A folder's files are recognised in lower case as well. This one has content errors, so its
    // row can be told from the other filing by the outcome.
    QVERIFY(writeFile(folder + QStringLiteral("/12345675.x01"), sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(folder + QStringLiteral("/readme.txt"), "readme"));
    QVERIFY(QDir().mkpath(empty));
    BoxAnswerer boxes;
    QStringList files;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            files.append(summary->grdSummary->item(r, 0)->text() + u' ' + summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    dropFiles(&m_windows->ZadVerifyForm(), {filing, other, folder, empty});
    QTRY_COMPARE_WITH_TIMEOUT(files.size(), 2, 60000);
    // The filing and the folder's own filing file, not the one in its subfolder.
    QCOMPARE(files, (QStringList{QDir::toNativeSeparators(filing) + QStringLiteral(" 審核無誤"),
                                 QDir::toNativeSeparators(folder + QStringLiteral("/12345675.x01")) +
                                     QStringLiteral(" 資料內容錯誤")}));
    // Before that, what was not verified, by name.
    QCOMPARE(boxes.seen.size(), 1);
    // One box covers both kinds of refused items, the wrong file and the folder without filings.
    // It appears before the summary does.
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen.at(0).text,
             QStringLiteral("只能審核副檔名為 .X01 的媒申檔案，以下項目不是媒申檔案，未進行審核：\r\n") +
                 QDir::toNativeSeparators(other) + QStringLiteral("\r\n\r\n以下資料夾中沒有 .X01 檔案：\r\n") +
                 QDir::toNativeSeparators(empty));

    // Nothing to verify: the message alone.
    boxes.seen.clear();
    m_prompter->waitTexts.clear();
    dropFiles(&m_windows->ZadVerifyForm(), {other});
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QVERIFY(boxes.seen.at(0).text.contains(QDir::toNativeSeparators(other)));
    // No wait text at all means the run was not even begun.
    QVERIFY(m_prompter->waitTexts.isEmpty());
}

void TestDesktop::batchCancelledFromWaitWindow()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        // The files share their name, so each needs a folder of its own; the number in the path
        // tells them apart.
        files.append(m_dir.path() + QStringLiteral("/cancel/%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(), sample(QStringLiteral("12345675.X01"))));
    }
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // "是否中斷目前作業？"
    QString waitText;
    // Presses 取消 the first time the wait window offers it.
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        TfrmWait& wait = m_prompter->waitWindow();
        // An empty waitText also serves as the mark that nothing was pressed yet. The timer goes
        // on running, but it does not press again after the first time.
        if (wait.isVisible() && wait.btnCancel->isVisible() && waitText.isEmpty()) {
            waitText = wait.Label1->text();
            wait.btnCancel->click();
        }
    });
    presser.start();
    QStringList outcomes;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    dropFiles(&m_windows->ZadVerifyForm(), files);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 60000);
    // The text gives the position in the batch and the name on its first line, and the stage
    // follows after the line feed.
    QVERIFY2(waitText.startsWith(QStringLiteral("第 1 / 3 個檔案：12345675.X01\n")), qPrintable(waitText));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("是否中斷目前作業？"));
    // The file being verified is finished; the others are not started.
    QCOMPARE(outcomes, (QStringList{QStringLiteral("審核無誤"), QStringLiteral("未審核（已中斷）"),
                                    QStringLiteral("未審核（已中斷）")}));
    // Files that were not started must not appear among the recent ones.
    QCOMPARE(FileHistory::RecentFiles(), QStringList{files.at(0)});
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());
}

void TestDesktop::batchCancelPressedAcrossFiles()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files.append(m_dir.path() + QStringLiteral("/across/%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(), sample(QStringLiteral("12345675.X01"))));
    }
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // "是否中斷目前作業？"
    // The button goes down during the first file and comes up once the second has started: one click.
    bool down = false;
    bool up = false;
    m_prompter->onWait = [&](const QString& text) {
        TfrmWait& wait = m_prompter->waitWindow();
        QWindow* window = wait.windowHandle();
        // Worked out anew for each text, in the coordinates of the wait window, since the button
        // may move when the text changes the window's size.
        const QPoint at = wait.btnCancel->mapTo(&wait, wait.btnCancel->rect().center());
        // Press and release are sent separately and through the native window. They make one click
        // only if the button stays the same visible widget from one file to the next, which is
        // what this test is about.
        if (!down && text.startsWith(QStringLiteral("第 1 / 3")) && wait.btnCancel->isVisible()) {
            down = true;
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        } else if (down && !up && text.startsWith(QStringLiteral("第 2 / 3"))) {
            up = true;
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        }
    };
    QStringList outcomes;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    dropFiles(&m_windows->ZadVerifyForm(), files);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 60000);
    QVERIFY(up);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("是否中斷目前作業？"));
    // Unlike in batchCancelledFromWaitWindow, the click is complete only when the second file has
    // started. That file is therefore still finished, and just the third is left out.
    QCOMPARE(outcomes,
             (QStringList{QStringLiteral("審核無誤"), QStringLiteral("審核無誤"), QStringLiteral("未審核（已中斷）")}));
}

void TestDesktop::batchWindowAnswersWhileFileRuns()
{
    // One core: the run and the windows share it.
    Parallel::SetThreadCount(1);
    const QString big = m_dir.path() + QStringLiteral("/answers/a/12345675.X01");
    const QString small = m_dir.path() + QStringLiteral("/answers/b/12345675.X01");
    // 60000 rows keep the first file running long enough for the turns to be counted.
    QVERIFY(writeFile(big, manyRows(60000)));
    QVERIFY(writeFile(small, sample(QStringLiteral("12345675.X01"))));
    // How often the window thread ran its events while the big file was verified.
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    int turnsAtStart = -1;
    int turnsAtEnd = -1;
    m_prompter->onWait = [&](const QString& text) {
        // Counting begins with the first text of file 1 and is read at the first text of file 2,
        // so the turns between them belong to the big file. The -1 marks a value not taken yet.
        if (turnsAtStart < 0 && text.startsWith(QStringLiteral("第 1 / 2"))) {
            ticker.start();
            turnsAtStart = turns;
        }
        if (turnsAtEnd < 0 && text.startsWith(QStringLiteral("第 2 / 2")))
            turnsAtEnd = turns;
    };
    QStringList outcomes;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    dropFiles(&m_windows->ZadVerifyForm(), {big, small});
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 60000);
    Parallel::SetThreadCount(0);
    QCOMPARE(outcomes, (QStringList{QStringLiteral("審核無誤"), QStringLiteral("審核無誤")}));
    // Not only between the steps: the events ran all along.
    const int steps = int(m_prompter->waitTexts.size());
    // Events handled only at a change of text would give a number of turns near that of the texts.
    // Ten times as many are asked for: with 12 texts, more than 120 turns.
    QVERIFY2(turnsAtEnd - turnsAtStart > 10 * steps,
             qPrintable(QStringLiteral("%1 turns, %2 wait texts").arg(turnsAtEnd - turnsAtStart).arg(steps)));
}

void TestDesktop::batchAsksNumberNamingTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title"); // empty: shortened in the middle
    QTest::newRow("short name, whole in the title")
        << QStringLiteral("12345675.X01") << QStringLiteral("請輸入稅籍編號 - 12345675.X01");
    // An empty title tells the test to check the beginning, the ellipsis and the end, because
    // where the name is cut depends on the width available.
    QTest::newRow("long name, shortened in the middle")
        << QStringLiteral("12345675.益隆印刷電路板有限公司一一四年度第二次更正申報資料檔案00042.X01") << QString();
}

void TestDesktop::batchAsksNumberNamingTheFile()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    const QString plain = m_dir.path() + QStringLiteral("/batchvan/12345675.X01");
    // The plain file goes first and needs no number, so the prompt that appears must name the
    // second one.
    const QString secret = m_dir.path() + QStringLiteral("/batchvan/secret/") + name;
    QVERIFY(writeFile(plain, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(secret, enciphered(sample(QStringLiteral("12345675.X01")))));
    BoxAnswerer boxes;
    QString shownTitle;
    QString fileLine;
    QSize size;
    whenModal<TfrmGetVan>([&](TfrmGetVan* prompt) {
        shownTitle = prompt->windowTitle();
        // The label is looked up by its object name and read only while it is visible. If it were
        // missing, fileLine would stay empty and the comparison after the run would fail.
        if (auto* line = prompt->findChild<QLabel*>(QStringLiteral("lblFile")); line && line->isVisible()) {
            fileLine = line->text();
            QVERIFY(prompt->rect().contains(line->geometry()));
        }
        QTest::keyClicks(prompt->Van, kVan);
        QTest::mouseClick(prompt->btnLogin, Qt::LeftButton);
    });
    QStringList outcomes;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    dropFiles(&m_windows->ZadVerifyForm(), {plain, secret});
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 60000);
    if (title.isEmpty()) {
        QVERIFY2(shownTitle.startsWith(QStringLiteral("請輸入稅籍編號 - 12345")), qPrintable(shownTitle));
        // The end of the name has to survive the shortening, as it holds the number that tells
        // similar files apart.
        QVERIFY2(shownTitle.contains(u'…') && shownTitle.endsWith(QStringLiteral("00042.X01")), qPrintable(shownTitle));
    } else {
        QCOMPARE(shownTitle, title);
    }
    // The window holds the whole name, only broken into lines.
    QCOMPARE(fileLine.remove(u'\n'), QStringLiteral("檔案：") + name);
    // The prompter keeps one such window and uses it again, so after the batch it must be back to
    // its plain title without the file line. Otherwise a later single file would be asked for
    // under a wrong name.
    QCOMPARE(m_prompter->getVanWindow().windowTitle(), QStringLiteral("請輸入稅籍編號"));
    QVERIFY(!m_prompter->getVanWindow().lblFile->isVisible());
    QCOMPARE(outcomes, (QStringList{QStringLiteral("審核無誤"), QStringLiteral("審核無誤")}));
    QVERIFY(boxes.seen.isEmpty());
}

void TestDesktop::busyWindowTakesNoOtherWork()
{
    const QString file = m_dir.path() + QStringLiteral("/busy/12345675.X01");
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    BoxAnswerer boxes;
    bool consoleOpened = false;
    whenModal<TVerifyPrinter>([&](TVerifyPrinter* console) {
        consoleOpened = true;
        console->reject();
    });
    // While the wait window lets events run: the menu and a drop are offered.
    int tried = 0;
    bool dropTaken = false;
    QTimer intruder;
    intruder.setInterval(0);
    QObject::connect(&intruder, &QTimer::timeout, [&] {
        // The timer keeps firing, so the counter limits the attempts to one. It waits for the wait
        // window, because only then is the program busy.
        if (!m_prompter->waitWindow().isVisible() || tried > 0)
            return;
        ++tried;
        form.Print1->trigger();
        // If this second Verify started, it would ask for a file and leave an entry in openCalls,
        // even though the empty queue would cancel it.
        form.N3->trigger();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        dropTaken = enter.isAccepted();
    });
    intruder.start();
    m_prompter->openFiles = {file};
    form.N3->trigger();
    QCOMPARE(tried, 1);
    QVERIFY(!dropTaken);
    // An action put off through the event queue would come to light here. Checking straight after
    // the run could miss it.
    RunQueuedEvents();
    QVERIFY(!consoleOpened);
    QCOMPARE(m_prompter->openCalls.size(), 1); // the second Verify did not start
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    // Idle again: the console opens.
    form.Print1->trigger();
    QVERIFY(consoleOpened);
}

void TestDesktop::startWithFileArguments()
{
    const QString clean = m_dir.path() + QStringLiteral("/args/12345675.X01");
    const QString errors = m_dir.path() + QStringLiteral("/args/errors/12345675.X01");
    QVERIFY(writeFile(clean, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(errors, sample(QStringLiteral("errors/12345675.X01"))));
    // Files count only behind the start argument: with that argument alone there are none, and
    // after a different one a path is ignored as well.
    QCOMPARE(TZadVerifyForm::FilesFromArguments({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}),
             QStringList());
    QCOMPARE(TZadVerifyForm::FilesFromArguments({QStringLiteral("Quarnel"), QStringLiteral("other"), clean}),
             QStringList());

    // A fresh start of the windows, as main() does, with two files after the argument.
    m_windows.reset();
    m_windows = std::make_unique<TQuarnelWindows>(*m_prompter, *m_dm);
    BoxAnswerer boxes;
    QStringList outcomes;
    whenModal<TfrmVerifySummary>([&](TfrmVerifySummary* summary) {
        // The check runs at the moment the summary opens, so it proves the order of the two
        // windows and not just that both appeared.
        QVERIFY(m_windows->ZadVerifyForm().isVisible()); // the main window came first
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    m_windows->Show({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), clean, errors});
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, (QStringList{QStringLiteral("審核無誤"), QStringLiteral("資料內容錯誤")}),
                              60000);
    QVERIFY(boxes.seen.isEmpty());

    // One file: the single-file road, with its own message.
    m_windows->Show({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), clean});
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
}

void TestDesktop::recentFiles()
{
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files.append(m_dir.path() + QStringLiteral("/recent/%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(), sample(QStringLiteral("12345675.X01"))));
        FileHistory::AddRecentFile(files.last());
    }
    FileHistory::AddRecentFile(files.at(5)); // again: moves to the front
    // Ten files go in and eight are kept. After the loop the list runs from 9 down to 2. Adding 5
    // again takes it from its old place to the front, so nothing drops out and 0 and 1 stay away.
    const QStringList expected{files.at(5), files.at(9), files.at(8), files.at(7),
                               files.at(6), files.at(4), files.at(3), files.at(2)};
    QCOMPARE(FileHistory::RecentFiles(), expected);
    // Stored as the system spells paths (backslashes on Windows, as VUploadPath is).
    const QString key = QStringLiteral("Software\\Zelmar\\Zad\\Quarnel");
    // The registry value holds the paths separated by line feeds, newest first, so section 0 is
    // the front entry.
    QCOMPARE(Platform::RegReadString(key, QStringLiteral("RecentFiles")).value_or(QString()).section(u'\n', 0, 0),
             QDir::toNativeSeparators(files.at(5)));
    QCOMPARE(Platform::RegReadString(key, QStringLiteral("LastOpenFolder")).value_or(QString()),
             QDir::toNativeSeparators(QFileInfo(files.at(5)).absolutePath()));

    // The menu reads the list when it opens, so what another program added shows too.
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad\\Quarnel"), QStringLiteral("RecentFiles"),
                             QStringList{files.at(1), files.at(0)}.join(u'\n'));
    // The signal is sent by hand, which fills the menu without opening it on the screen.
    emit form.mnuRecent->aboutToShow();
    QCOMPARE(actionTexts(form.mnuRecent),
             (QStringList{QStringLiteral("&1  ") + QDir::toNativeSeparators(files.at(1)),
                          QStringLiteral("&2  ") + QDir::toNativeSeparators(files.at(0))}));
    BoxAnswerer boxes;
    form.mnuRecent->actions().at(1)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    // Verifying the second entry moved it to the front, so the order is now 0, 1. That is why the
    // removed file 1 is again at position 1 when the menu is filled below.
    QCOMPARE(FileHistory::RecentFiles().value(0), files.at(0));

    // A recent file that is gone says so.
    QVERIFY(QFile::remove(files.at(1)));
    boxes.seen.clear();
    emit form.mnuRecent->aboutToShow();
    form.mnuRecent->actions().at(1)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 60000);
    QCOMPARE(boxes.seen.at(0).text,
             QStringLiteral("找不到以下檔案，未進行審核：\r\n") + QDir::toNativeSeparators(files.at(1)));

    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad\\Quarnel"), QStringLiteral("RecentFiles"), {});
    // With an empty list the menu still has one entry, which says so and cannot be chosen.
    emit form.mnuRecent->aboutToShow();
    QCOMPARE(actionTexts(form.mnuRecent), QStringList{QStringLiteral("（無）")});
    QVERIFY(!form.mnuRecent->actions().at(0)->isEnabled());
}

void TestDesktop::everyButtonHasItsOwnMnemonic()
{
    // These two windows do not belong to the prompter or the program's window set, so the test
    // makes them itself for the list below.
    TVerifyPrinter console(*m_dm);
    TfrmPassWdSetUp password(QStringLiteral("A12345678"));
    const QList<QWidget*> windows{&m_windows->frmVeriVersion(),
                                  &m_windows->frmErrorDialog(),
                                  &m_prompter->messageBoard(),
                                  &m_prompter->getVanWindow(),
                                  &m_prompter->waitWindow(),
                                  &m_windows->ZadVerifyForm().SummaryWindow(),
                                  &console,
                                  &password};
    // The cancel button is hidden unless the wait can be cancelled, and hidden buttons are skipped
    // by the check. Switching it on here brings it into the test.
    m_prompter->waitWindow().SetCancellable(true);
    for (QWidget* window : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, 60000));
        if (auto* version = qobject_cast<TfrmVeriVersion*>(window))
            QVERIFY(version->btnVersionCheck->isHidden());
        QMap<QKeySequence, QString> keys;
        int buttons = 0;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            // Limits the check to push buttons that would be visible in their window; tool buttons
            // and the window's hidden buttons need no key.
            if (!qobject_cast<QPushButton*>(button) || !button->isVisibleTo(window))
                continue;
            ++buttons;
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            const QString where = window->objectName() + u'/' + button->objectName() + u' ' + button->text();
            QVERIFY2(!key.isEmpty(), qPrintable(where + QStringLiteral(": no access key")));
            // When two buttons share an access key, Qt treats the shortcut as ambiguous and
            // presses neither. The message names both, as the map keeps the place of the first.
            QVERIFY2(!keys.contains(key),
                     qPrintable(where + QStringLiteral(" shares its key with ") + keys.value(key)));
            keys.insert(key, where);
        }
        QVERIFY2(buttons > 0, qPrintable(window->objectName()));
        window->hide();
    }
    m_prompter->waitWindow().CloseMessage();

    // Alt+C on the console closes it now that one button has it.
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, 60000));
    // Access keys work in the active window, so the console is made active before the key is sent.
    QApplication::setActiveWindow(&console);
    QTest::keyClick(&console, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!console.isVisible(), 60000);
}

void TestDesktop::accessibleNamesReadAsWords_data()
{
    QTest::addColumn<QString>("window");
    // The names select the branches in the test. Its last branch takes whatever is not named
    // before it, so a new or misspelt row without a branch of its own would examine the wait
    // window.
    for (const char* name :
         {"main", "errorList", "summary", "messageBoard", "getVan", "version", "console", "password", "wait"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestDesktop::accessibleNamesReadAsWords()
{
    QFETCH(QString, window);
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    // Holds the windows this test creates, so they are deleted at its end. The others belong to
    // the fixture, and shown merely points to them.
    std::unique_ptr<QWidget> owned;
    QWidget* shown = nullptr;
    QStringList expected; // names that must be among them
    if (window == QStringLiteral("main")) {
        shown = &form;
        // The menu texts carry wide gaps and access-key marks, and the accessible names must not:
        // "前  端  審  核 &Verify" is to be read as "前端審核 Verify", and the help menu's title as "說明"
        // without its "(&H)".
        expected = {QStringLiteral("前端審核 Verify"), QStringLiteral("列印報表 Print"), QStringLiteral("離開 Exit"),
                    QStringLiteral("功能表選項"),      QStringLiteral("說明"),           QStringLiteral("版本說明")};
    } else if (window == QStringLiteral("errorList")) {
        shown = &m_windows->frmErrorDialog();
        expected = {QStringLiteral("存檔 Save"), QStringLiteral("結束 Close"), QStringLiteral("【錯誤清單】ErrorList")};
    } else if (window == QStringLiteral("summary")) {
        shown = &form.SummaryWindow();
    } else if (window == QStringLiteral("messageBoard")) {
        shown = &m_prompter->messageBoard();
    } else if (window == QStringLiteral("getVan")) {
        shown = &m_prompter->getVanWindow();
        expected = {QStringLiteral("取消 Cancel")};
    } else if (window == QStringLiteral("version")) {
        shown = form.findChild<TfrmVeriVersion*>();
    } else if (window == QStringLiteral("console")) {
        owned = std::make_unique<TVerifyPrinter>(*m_dm, &form);
        shown = owned.get();
        expected = {QStringLiteral("讀檔 Open"), QStringLiteral("媒體外標籤 Label")};
    } else if (window == QStringLiteral("password")) {
        owned = std::make_unique<TfrmPassWdSetUp>(QStringLiteral("A12345678"), &form);
        shown = owned.get();
    } else {
        // The wait window is opened through the prompter, with a text and its cancel button, so
        // that it has something to read out.
        m_prompter->showWait(QStringLiteral("讀取檔案…"));
        m_prompter->setWaitCancellable(true);
        shown = &m_prompter->waitWindow();
    }
    QVERIFY(shown);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QStringList names;
    walkAccessible(QAccessible::queryAccessibleInterface(shown), names);
    QVERIFY(names.size() > 2);
    QStringList bare;
    for (const QString& entry : std::as_const(names)) {
        // Takes what follows the first ": ", so a name that contains the same characters itself
        // stays whole.
        const QString name = entry.section(QStringLiteral(": "), 1);
        bare.append(name);
        // Words, not letters spaced out, and no access-key marks.
        QVERIFY2(!name.contains(QStringLiteral("  ")) && !name.contains(QChar(0x3000)) && !name.contains(u'&'),
                 qPrintable(entry));
    }
    for (const QString& name : std::as_const(expected))
        QVERIFY2(bare.contains(name), qPrintable(name + QStringLiteral(" not in ") + bare.join(u'|')));
    // The wait window was opened through the prompter and is closed the same way, which keeps the
    // prompter's state in step with the window.
    if (window == QStringLiteral("wait"))
        m_prompter->closeWait();
    else
        shown->hide();
}

void TestDesktop::qtTextsInChinese()
{
    // Nothing beside the program: Qt's own folder.
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#ifdef Q_OS_WIN
    if (!QFileInfo::exists(qtFolder + QStringLiteral("/qtbase_zh_TW.qm")))
        QSKIP("the cross-built Qt holds no translations; the staged tree carries the host's copy");
#endif
    QVERIFY2(QFileInfo::exists(qtFolder + QStringLiteral("/qtbase_zh_TW.qm")), "scripts/setup installs it");
    // The order is the order of the search: beside the program first, then Qt's own folder.
    // InstallQtTranslation returns the folder it used, which shows which copy won.
    QCOMPARE(QtTranslationFolders(), (QStringList{m_bin + QStringLiteral("translations"), qtFolder}));
    QCOMPARE(InstallQtTranslation(), qtFolder);
    // Staged beside the program: that copy first.
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("translations")));
    // QFile::copy does not replace an existing file, so a copy already there would make the next
    // check fail.
    QFile::remove(m_bin + QStringLiteral("translations/qtbase_zh_TW.qm"));
    QVERIFY(QFile::copy(qtFolder + QStringLiteral("/qtbase_zh_TW.qm"),
                        m_bin + QStringLiteral("translations/qtbase_zh_TW.qm")));
    QCOMPARE(InstallQtTranslation(), m_bin + QStringLiteral("translations"));

    // The standard buttons of a message box and of a dialog's button row.
    const auto box = QtPrompter::CreateMessageBox(QStringLiteral("?"), QString(), MB::YesNo, nullptr);
    QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    // Box and button row are both made after the translation has been installed, so their standard
    // texts come from it.
    QDialogButtonBox row(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(row.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

// QTEST_MAIN supplies main with a QApplication. The class with Q_OBJECT is declared in this source
// file and not in a header, so the moc file has to be included at its end.
QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
