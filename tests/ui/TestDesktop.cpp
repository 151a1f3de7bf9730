// The desktop program's windows driven for real under the offscreen platform: the main window's menu and
// background, the Verify command through to its messages and lists, saving and printing the error list,
// help and the version window.
#include "ModalWindows.h"
#include "TestFiles.h"
#include "X01Version.h"
#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "reports/ReportFonts.h"
#include "reports/ui/VerifyPrint.h"
#include "reports/ui/unitPassWdSetUp.h"
#include "services/AESEncrypt.h"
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
#include "verify/ui/ErrorDia.h"
#include "verify/ui/VerifySummary.h"
#include "verify/ui/unitGetVan.h"
#include "verify/ui/unitMsgDia.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {
const QString kOkText = QStringLiteral("【 媒申檔案：12345675.X01　審  核  資  料  無  誤 】\r\n"
                                       "   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所");
const QString kContentText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】");
const QString kFormatText = QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。");
const QString kVan = QStringLiteral("A12345678");

QByteArray sample(const QString& name) { return readFile(QStringLiteral(X01_SAMPLES_DIR "/") + name); }

QByteArray withoutEquipment()
{
    QByteArray out;
    for (const QByteArray& line : sample(QStringLiteral("12345675.X01")).split('\n'))
        if (!line.isEmpty() && line.split('|').value(2) != "1")
            out += line + '\n';
    return out;
}

QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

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
    BoxAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            seen.append({box->windowTitle(), box->text(), box->icon()});
            if (onBox)
                onBox(box);
            QAbstractButton* button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            if (QAbstractButton* chosen = box->button(answer))
                button = chosen;
            button->click();
        });
        m_timer.start();
    }
    QList<SeenBox> seen;
    std::function<void(QMessageBox*)> onBox;
    // Pressed where the box has it; otherwise the default button.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// The windowed prompter with the file dialogs answered from queues.
class TestPrompter : public QtPrompter
{
public:
    QStringList openFiles;
    QStringList saveFiles;
    QStringList openCalls; // caption|folder|filter
    QStringList saveCalls; // caption|proposed|filter
    QStringList waitTexts;

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override
    {
        openCalls.append(caption + u'|' + folder + u'|' + filter);
        return openFiles.isEmpty() ? QString() : openFiles.takeFirst();
    }
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override
    {
        saveCalls.append(caption + u'|' + proposedPath + u'|' + filter);
        return saveFiles.isEmpty() ? QString() : saveFiles.takeFirst();
    }
    void showWait(const QString& text) override
    {
        waitTexts.append(text);
        QtPrompter::showWait(text);
    }
    void updateWait(const QString& text) override
    {
        waitTexts.append(text);
        QtPrompter::updateWait(text);
    }
};

// Sends a drag and drop of the files onto the widget, as the window system does.
void dropFiles(QWidget* target, const QStringList& files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts.append(table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_install;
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
    void errorListResize_data();
    void errorListResize();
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
    void dropOneFileVerifiesAsVerify();
    void dropSeveralShowsSummary();
    void dropOtherFilesRefused();
    void batchCancelledFromWaitWindow();
    void batchAsksNumberNamingTheFile();
    void busyWindowTakesNoOtherWork();
    void startWithFileArguments();
    void recentFiles();
    void everyButtonHasItsOwnMnemonic();
    void qtTextsInChinese();
};

void TestDesktop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    InstallReportFontSubstitutions();
    m_install = m_dir.path() + QStringLiteral("/Zelmar/ZAD");
    m_bin = m_install + QStringLiteral("/BIN/");
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("Temp")));
    QVERIFY(writeFile(m_bin + QStringLiteral("Quarnel"), "program"));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    Platform::SetRegistryFileOverride(m_dir.path() + QStringLiteral("/registry.ini"));
    TStartupSettings& s = MutableStartupSettings();
    s.ExePath = m_bin;
    s.WorkPath = m_install + QStringLiteral("/Temp/");
    s.DataYear = QStringLiteral("114");
    s.HelpURL = QStringLiteral("https://portal.example.com/alltax.html?id=4");
    QDir().mkpath(s.WorkPath);
}

void TestDesktop::init()
{
    // Every test starts as on a new machine: no folder or file remembered.
    QFile::remove(Platform::RegistryFile());
    m_prompter = std::make_unique<TestPrompter>();
    m_scope = std::make_unique<PrompterScope>(*m_prompter);
    m_dm = std::make_unique<TdmAllPages>();
    m_windows = std::make_unique<TQuarnelWindows>(*m_prompter, *m_dm);
    m_windows->Show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_windows->ZadVerifyForm()));
}

void TestDesktop::cleanup()
{
    m_windows.reset();
    m_dm.reset();
    m_scope.reset();
    m_prompter.reset();
    Platform::SetOpenOverride({});
}

void TestDesktop::mainWindowMenuAndCaption()
{
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    QCOMPARE(form.windowTitle(),
             QStringLiteral("4.3 營利事業所得稅興建、營運及防治污染設備或技術適用投資抵減媒體申報審核主功能表"));
    QVERIFY(form.isMaximized() || form.geometry() == form.screen()->availableGeometry());
    QStringList menus;
    for (QAction* a : form.menuBar()->actions())
        menus.append(a->text());
    QCOMPARE(menus, (QStringList{QStringLiteral("　功能表選項　"), QStringLiteral("　說　　明　")}));
    QCOMPARE(actionTexts(form.N1), (QStringList{QStringLiteral("前  端  審  核 &Verify"), QStringLiteral("-"),
                                                QStringLiteral("列  印  報  表  &Print"), QStringLiteral("-"),
                                                QStringLiteral("最  近  審  核  檔  案 &Recent"), QStringLiteral("-"),
                                                QStringLiteral("離              開 &Exit")}));
    QCOMPARE(actionTexts(form.N2), (QStringList{QStringLiteral("使　用　說　明"), QStringLiteral("版　本　說　明"),
                                                QStringLiteral("操　作　手　冊")}));
    QCOMPARE(form.imgLogo.size(), QSize(428, 281));
    QVERIFY(form.TableDefinitions());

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
    QCOMPARE(TZadVerifyForm::StatusAnchor(QSize(1280, 800)), QPoint(950, 520));
    QCOMPARE(TZadVerifyForm::StatusAnchor(QSize(300, 200)), QPoint(-30, -80)); // small screens: partly off

    // The painted background: white, the logo at (20, 20), both blocks below the anchor.
    const QSize screen = form.screen()->geometry().size();
    QImage image(screen, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        form.PaintBackground(painter, image.rect());
    }
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    const TBackgroundLayout layout = TZadVerifyForm::BackgroundLayout(screen, form.imgLogo.size());
    const QImage logo = (layout.logo.size() == form.imgLogo.size()
                             ? form.imgLogo
                             : form.imgLogo.scaled(layout.logo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                            .convertToFormat(QImage::Format_RGB32);
    for (const QPoint p :
         {QPoint(0, 0), QPoint(logo.width() / 4, logo.height() / 2), QPoint(logo.width() - 1, logo.height() - 1)})
        QCOMPARE(image.pixel(p + QPoint(20, 20)), logo.pixel(p));
    const QPoint anchor = layout.anchor;
    const auto inkIn = [&](const QRect& r, auto test) {
        for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
                if (test(image.pixelColor(x, y)))
                    return true;
        return false;
    };
    const auto blue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    const auto red = [](const QColor& c) { return c.red() > 200 && c.blue() < 60 && c.green() < 60; };
    const auto line = [&](int x, int i) { return QRect(x, anchor.y() + 17 * i - 50, 330, 17); };
    QVERIFY(inkIn(line(anchor.x(), 3), blue));
    QVERIFY(!inkIn(line(anchor.x(), 7), blue));
    QVERIFY(inkIn(line(anchor.x() - 420, 4), red));
    QVERIFY(!inkIn(line(anchor.x() - 420, 8), red));

    // The frame repaints its whole background when resized.
    form.showNormal();
    form.resize(500, 300);
    QTest::qWait(50);
    const QImage shot = form.ClientArea->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::white));
    const QPoint inLogo(logo.width() / 4, logo.height() / 2);
    QCOMPARE(shot.pixel(shot.devicePixelRatio() * (inLogo + QPoint(20, 20))), logo.pixel(inLogo));
}

void TestDesktop::verifyCleanFile()
{
    const QString file = m_dir.path() + QStringLiteral("/clean/12345675.X01");
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    m_prompter->openFiles = {file};
    BoxAnswerer boxes;
    m_windows->ZadVerifyForm().N3->trigger();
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
    const QString file = m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') +
                         QStringLiteral("/12345675.X01");
    QVERIFY(writeFile(file, content));
    const QString saved = m_dir.path() + QStringLiteral("/saved-") + QString::number(count) + QStringLiteral(".TXT");
    QVERIFY(writeFile(saved, "an older list"));
    m_prompter->openFiles = {file};
    m_prompter->saveFiles = {saved};

    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Yes; // replace the older list
    QString shown;
    bool handled = false;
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

    // Saved where the user chose, proposed as the number + "_Error.TXT" in the program folder, in code page
    // 950 with CR LF: exactly the text shown.
    QCOMPARE(m_prompter->saveCalls,
             QStringList{QStringLiteral("存檔|") + m_bin + QStringLiteral("12345675_Error.TXT|錯誤清單 *.TXT|*.TXT")});
    const QByteArray bytes = readFile(saved);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    bool valid = false;
    const QString text = Platform::FromAnsi(bytes, &valid);
    QVERIFY(valid);
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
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
        QTest::keyClicks(prompt->Van, kVan.left(8));
        QTest::mouseClick(prompt->btnLogin, Qt::LeftButton); // 8 characters: refused, stays open
        refused = prompt->isVisible();
        QTest::keyClicks(prompt->Van, kVan.mid(8));
        QTest::mouseClick(prompt->btnLogin, Qt::LeftButton);
    });
    m_windows->ZadVerifyForm().N3->trigger();
    QVERIFY(refused);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("請輸入正確之稅籍編號!"));
    QCOMPARE(boxes.seen.at(1).text, kOkText);
}

void TestDesktop::errorListSavedAsUtf8WhenNeeded()
{
    const QString saved = m_dir.path() + QStringLiteral("/utf8.TXT");
    m_prompter->saveFiles = {saved};
    BoxAnswerer boxes;
    const QString list = QStringLiteral("\r\n第 1 行 𠀀 罕用字\r\n");
    whenModal<TfrmErrorDialog>([](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 1});
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Information);
    QVERIFY(boxes.seen.at(0).text.contains(QStringLiteral("UTF-8")));
    QVERIFY(boxes.seen.at(0).text.contains(QDir::toNativeSeparators(saved)));
    QCOMPARE(readFile(saved), QByteArray("\xEF\xBB\xBF") + list.toUtf8());

    // A cancelled save dialog writes nothing and says nothing.
    whenModal<TfrmErrorDialog>([](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    m_windows->frmErrorDialog().ShowList({QStringLiteral("2"), list, QStringLiteral("12345675"), 1});
    QCOMPARE(boxes.seen.size(), 1);
}

void TestDesktop::errorListPrints()
{
    const QString upload = m_dir.path() + QStringLiteral("/upload/");
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"), upload);
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return true;
    });
    bool cursorRestored = false;
    whenModal<TfrmErrorDialog>([&](TfrmErrorDialog* dialog) {
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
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

void TestDesktop::errorListResize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("lefts");
    QTest::addColumn<QList<int>>("widths");
    // The offscreen screen is 800 wide: below 670 the buttons keep their places.
    QTest::newRow("narrow") << 660 << QList<int>{1, 223, 439} << QList<int>{222, 222, 222};
    QTest::newRow("wide: thirds") << 700 << QList<int>{1, 233, 466} << QList<int>{233, 233, 233};
    QTest::newRow("wide: thirds rounded") << 701 << QList<int>{1, 234, 468} << QList<int>{234, 234, 234};
}

void TestDesktop::errorListResize()
{
    QFETCH(int, width);
    QFETCH(QList<int>, lefts);
    QFETCH(QList<int>, widths);
    if (m_windows->frmErrorDialog().screen()->geometry().width() != 800)
        QSKIP("the rule for these rows holds on a screen 800 pixels wide");
    TfrmErrorDialog& dialog = m_windows->frmErrorDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(width, 500);
    QTRY_COMPARE(dialog.width(), width);
    QCOMPARE(dialog.Memo1->height(), 500 + TfrmErrorDialog::kFrameHeight - 65);
    const QList<QPushButton*> buttons{dialog.BitBtn1, dialog.BitBtn3, dialog.BitBtn2};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(buttons.at(i)->x(), lefts.at(i));
        QCOMPARE(buttons.at(i)->width(), widths.at(i));
        QCOMPARE(buttons.at(i)->y(), dialog.Memo1->height());
    }
    // Never smaller than the minimum.
    dialog.resize(100, 100);
    QTRY_COMPARE(dialog.size(), QSize(669 - TfrmErrorDialog::kFrameWidth, 459 - TfrmErrorDialog::kFrameHeight));
    dialog.hide();
}

void TestDesktop::helpShowsBoxBeforeOpening()
{
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& url) {
        opened.append(url);
        return false; // a failure is not reported
    });
    BoxAnswerer boxes;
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
    if (staged)
        QVERIFY(writeFile(manual, "<!DOCTYPE html>"));
    else
        QFile::remove(manual);
    QStringList opened;
    Platform::SetOpenOverride([&](const QString& path) {
        opened.append(path);
        return opens;
    });
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);

    // As a user: the menu's title in the menu bar, then the item in the menu that opens.
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    QMenuBar* bar = form.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form.N2->menuAction()).center());
    QTRY_VERIFY(form.N2->isVisible());
    QTest::mouseClick(form.N2, Qt::LeftButton, {}, form.N2->actionGeometry(form.mnuManual).center());
    QTRY_VERIFY(!form.N2->isVisible());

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
        QVERIFY(QFontMetrics(w->lblSystemName->font()).horizontalAdvance(w->lblSystemName->text()) < text.width());
        for (QWidget* c : {w->lblVersion, w->lblPeriod, w->lblDescription})
            QCOMPARE(c->width(), right);
        QVERIFY(w->lblSystemName->geometry().right() < w->width());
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
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath()))
                .contains(QStringLiteral("執行版次: ") + kApplicationTitle + QStringLiteral(" - 第 115.00 1150415")));
    QCOMPARE(TfrmVeriVersion::VersionText(1, 5), QStringLiteral(" 第 1.05 版"));
    QCOMPARE(TfrmVeriVersion::VersionText(0, 0), QStringLiteral(" 第 0.00 版"));
}

void TestDesktop::printItemOpensConsole()
{
    bool shown = false;
    whenModal<TVerifyPrinter>([&](TVerifyPrinter* console) {
        shown = true;
        QCOMPARE(console->objectName(), QStringLiteral("VerifyPrinter"));
        console->reject();
    });
    m_windows->ZadVerifyForm().Print1->trigger();
    QVERIFY(shown);
}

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
    noticesOnly.fill(Qt::white);
    {
        QPainter painter(&noticesOnly);
        form.StatusText(painter);
    }
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (noticesOnly.pixel(x, y) != qRgb(255, 255, 255)) {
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
    const auto folderOf = [](const QString& call) { return call.section(u'|', 1, 1); };
    BoxAnswerer boxes;
    m_prompter->openFiles = {first, QString()};
    m_windows->ZadVerifyForm().N3->trigger();
    m_windows->ZadVerifyForm().N3->trigger(); // cancelled: nothing chosen, nothing changes
    QCOMPARE(m_prompter->openCalls.size(), 2);
    QCOMPARE(folderOf(m_prompter->openCalls.at(0)), m_install + u'/');
    QCOMPARE(folderOf(m_prompter->openCalls.at(1)), QFileInfo(first).absolutePath() + u'/');

    // The printing console shares the folder, and what is chosen there counts for Verify too.
    whenModal<TVerifyPrinter>([&](TVerifyPrinter* console) {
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
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("new file") << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("existing, replaced") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("existing, kept (the default)") << true << int(QMessageBox::NoButton) << false;
}

void TestDesktop::saveErrorList()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, written);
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
    QStringList expected;
    if (exists)
        expected.append(QStringLiteral("檔案已存在：\r\n") + path + QStringLiteral("\r\n是否要覆蓋？"));
    if (written)
        expected.append(QStringLiteral("錯誤清單已存檔：\r\n") + path);
    QCOMPARE(texts, expected);
    QCOMPARE(readFile(saved), written ? Platform::ToAnsi(list) : QByteArray(exists ? "older" : ""));
}

void TestDesktop::dropOneFileVerifiesAsVerify()
{
    const QString file = m_dir.path() + QStringLiteral("/dropped/12345675.x01"); // any letter case
    QVERIFY(writeFile(file, sample(QStringLiteral("12345675.X01"))));
    BoxAnswerer boxes;
    dropFiles(&m_windows->ZadVerifyForm(), {file});
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).caption, QStringLiteral("系統提示訊息"));
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    QVERIFY(m_prompter->openCalls.isEmpty());
    QCOMPARE(FileHistory::RecentFiles(), QStringList{QFileInfo(file).absoluteFilePath()});
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());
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
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseClick(summary->btnSave, Qt::LeftButton);
        QTest::mouseClick(summary->btnClose, Qt::LeftButton);
    });
    dropFiles(&m_windows->ZadVerifyForm(), {clean, errors, format});
    QTRY_VERIFY(summaryShown);
    QTRY_VERIFY(!m_windows->ZadVerifyForm().SummaryWindow().isVisible());

    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), (QStringList{QDir::toNativeSeparators(clean), QStringLiteral("12345675"),
                                      QStringLiteral("無誤"), QStringLiteral("0")}));
    QCOMPARE(rows.at(1), (QStringList{QDir::toNativeSeparators(errors), QStringLiteral("12345675"),
                                      QStringLiteral("內容錯誤"), QStringLiteral("4")}));
    QCOMPARE(rows.at(2), (QStringList{QDir::toNativeSeparators(format), QStringLiteral("12345675"),
                                      QStringLiteral("格式錯誤"), QStringLiteral("1")}));
    QVERIFY2(listShown.contains(QStringLiteral("【﹝二﹞資料內容錯誤】")), qPrintable(listShown.left(200)));
    QVERIFY(listShown.contains(QStringLiteral("合計錯誤項目： 4")));

    // The CSV: UTF-8 with a byte order mark, CR LF, full paths; and the user is told where it went.
    const QByteArray bytes = readFile(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines,
             (QStringList{QStringLiteral("檔案,統一編號,審核結果,錯誤筆數"),
                          QDir::toNativeSeparators(clean) + QStringLiteral(",12345675,無誤,0"),
                          QDir::toNativeSeparators(errors) + QStringLiteral(",12345675,內容錯誤,4"),
                          QDir::toNativeSeparators(format) + QStringLiteral(",12345675,格式錯誤,1"), QString()}));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("審核結果摘要已存檔：\r\n") + QDir::toNativeSeparators(csv));
    QCOMPARE(FileHistory::RecentFiles(), (QStringList{format, errors, clean}));
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());

    // A field holding the separator is quoted.
    TVerifySummaryRow odd{QStringLiteral("/x/a,\"b\".X01"), {}, {}, true};
    odd.report.ban = QStringLiteral("a,\"b\"");
    odd.report.outcome = VerifyOutcome::Unreadable;
    QCOMPARE(SummaryCsv({odd}).mid(3).split('\n').value(1),
             QStringLiteral("\"%1\",\"a,\"\"b\"\"\",無法讀取,\r")
                 .arg(QDir::toNativeSeparators(QStringLiteral("/x/a,\"\"b\"\".X01")))
                 .toUtf8());
}

void TestDesktop::dropOtherFilesRefused()
{
    const QString filing = m_dir.path() + QStringLiteral("/mixed/12345675.X01");
    const QString other = m_dir.path() + QStringLiteral("/mixed/notes.txt");
    QVERIFY(writeFile(filing, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(other, "notes"));
    BoxAnswerer boxes;
    dropFiles(&m_windows->ZadVerifyForm(), {filing, other, m_dir.path() + QStringLiteral("/mixed")});
    QTRY_COMPARE(boxes.seen.size(), 1);
    QTest::qWait(50);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Critical);
    QVERIFY(boxes.seen.at(0).text.startsWith(QStringLiteral("只能審核副檔名為 .X01 的媒申檔案")));
    QVERIFY(boxes.seen.at(0).text.contains(QDir::toNativeSeparators(other)));
    QVERIFY(!boxes.seen.at(0).text.contains(QDir::toNativeSeparators(filing)));
    // Nothing was verified.
    QVERIFY(m_prompter->waitTexts.isEmpty());
    QVERIFY(FileHistory::RecentFiles().isEmpty());
}

void TestDesktop::batchCancelledFromWaitWindow()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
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
    QTRY_COMPARE(outcomes.size(), 3);
    QVERIFY2(waitText.startsWith(QStringLiteral("第 1 / 3 個檔案：12345675.X01\n")), qPrintable(waitText));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("是否中斷目前作業？"));
    // The file being verified is finished; the others are not started.
    QCOMPARE(outcomes, (QStringList{QStringLiteral("無誤"), QStringLiteral("未審核（已中斷）"),
                                    QStringLiteral("未審核（已中斷）")}));
    QCOMPARE(FileHistory::RecentFiles(), QStringList{files.at(0)});
    QCOMPARE(QDir(m_bin + QStringLiteral("Temp")).entryList(QDir::Files), QStringList());
}

void TestDesktop::batchAsksNumberNamingTheFile()
{
    const QString plain = m_dir.path() + QStringLiteral("/batchvan/12345675.X01");
    const QString secret = m_dir.path() + QStringLiteral("/batchvan/secret/12345675.X01");
    QVERIFY(writeFile(plain, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(secret, enciphered(sample(QStringLiteral("12345675.X01")))));
    BoxAnswerer boxes;
    QString title;
    whenModal<TfrmGetVan>([&](TfrmGetVan* prompt) {
        title = prompt->windowTitle();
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
    QTRY_COMPARE(outcomes.size(), 2);
    QCOMPARE(title, QStringLiteral("請輸入稅籍編號 - 12345675.X01"));
    QCOMPARE(m_prompter->getVanWindow().windowTitle(), QStringLiteral("請輸入稅籍編號"));
    QCOMPARE(outcomes, (QStringList{QStringLiteral("無誤"), QStringLiteral("無誤")}));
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
        if (!m_prompter->waitWindow().isVisible() || tried > 0)
            return;
        ++tried;
        form.Print1->trigger();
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
    QTest::qWait(50);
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
        QVERIFY(m_windows->ZadVerifyForm().isVisible()); // the main window came first
        for (int r = 0; r < summary->grdSummary->rowCount(); ++r)
            outcomes.append(summary->grdSummary->item(r, 2)->text());
        summary->accept();
    });
    m_windows->Show({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), clean, errors});
    QTRY_COMPARE(outcomes, (QStringList{QStringLiteral("無誤"), QStringLiteral("內容錯誤")}));
    QVERIFY(boxes.seen.isEmpty());

    // One file: the single-file road, with its own message.
    m_windows->Show({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), clean});
    QTRY_COMPARE(boxes.seen.size(), 1);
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
    const QStringList expected{files.at(5), files.at(9), files.at(8), files.at(7),
                               files.at(6), files.at(4), files.at(3), files.at(2)};
    QCOMPARE(FileHistory::RecentFiles(), expected);

    // The menu reads the list when it opens, so what another program added shows too.
    TZadVerifyForm& form = m_windows->ZadVerifyForm();
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad\\Quarnel"), QStringLiteral("RecentFiles"),
                             QStringList{files.at(1), files.at(0)}.join(u'\n'));
    emit form.mnuRecent->aboutToShow();
    QCOMPARE(actionTexts(form.mnuRecent),
             (QStringList{QStringLiteral("&1  ") + QDir::toNativeSeparators(files.at(1)),
                          QStringLiteral("&2  ") + QDir::toNativeSeparators(files.at(0))}));
    BoxAnswerer boxes;
    form.mnuRecent->actions().at(1)->trigger();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text, kOkText);
    QCOMPARE(FileHistory::RecentFiles().value(0), files.at(0));

    // A recent file that is gone says so.
    QVERIFY(QFile::remove(files.at(1)));
    boxes.seen.clear();
    emit form.mnuRecent->aboutToShow();
    form.mnuRecent->actions().at(1)->trigger();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).text,
             QStringLiteral("找不到以下檔案，未進行審核：\r\n") + QDir::toNativeSeparators(files.at(1)));

    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad\\Quarnel"), QStringLiteral("RecentFiles"), {});
    emit form.mnuRecent->aboutToShow();
    QCOMPARE(actionTexts(form.mnuRecent), QStringList{QStringLiteral("（無）")});
    QVERIFY(!form.mnuRecent->actions().at(0)->isEnabled());
}

void TestDesktop::everyButtonHasItsOwnMnemonic()
{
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
    m_prompter->waitWindow().SetCancellable(true);
    for (QWidget* window : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (auto* version = qobject_cast<TfrmVeriVersion*>(window))
            QVERIFY(version->btnVersionCheck->isHidden());
        QMap<QKeySequence, QString> keys;
        int buttons = 0;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!qobject_cast<QPushButton*>(button) || !button->isVisibleTo(window))
                continue;
            ++buttons;
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            const QString where = window->objectName() + u'/' + button->objectName() + u' ' + button->text();
            QVERIFY2(!key.isEmpty(), qPrintable(where + QStringLiteral(": no access key")));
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
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QApplication::setActiveWindow(&console);
    QTest::keyClick(&console, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!console.isVisible());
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
    QCOMPARE(QtTranslationFolders(), (QStringList{m_bin + QStringLiteral("translations"), qtFolder}));
    QCOMPARE(InstallQtTranslation(), qtFolder);
    // Staged beside the program: that copy first.
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("translations")));
    QFile::remove(m_bin + QStringLiteral("translations/qtbase_zh_TW.qm"));
    QVERIFY(QFile::copy(qtFolder + QStringLiteral("/qtbase_zh_TW.qm"),
                        m_bin + QStringLiteral("translations/qtbase_zh_TW.qm")));
    QCOMPARE(InstallQtTranslation(), m_bin + QStringLiteral("translations"));

    // The standard buttons of a message box and of a dialog's button row.
    const auto box = QtPrompter::CreateMessageBox(QStringLiteral("?"), QString(), MB::YesNo, nullptr);
    QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    QDialogButtonBox row(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(row.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
