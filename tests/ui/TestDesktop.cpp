// The desktop program's windows driven for real under the offscreen platform: the main window's menu and
// background, the Verify command through to its messages and lists, saving and printing the error list,
// help and the version window.
#include "X01Version.h"
#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "reports/ReportFonts.h"
#include "services/AESEncrypt.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"
#include "shell/ui/QuarnelWindows.h"
#include "shell/ui/ZadVerifyMenu.h"
#include "shell/ui/unitVeriVersion.h"
#include "verify/DmPage.h"
#include "verify/ui/ErrorDia.h"
#include "verify/ui/unitGetVan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include "reports/ui/VerifyPrint.h"

#include "ModalWindows.h"

#include <QTest>
#include <QTimer>

namespace {
const QString kOkText = QStringLiteral("【 媒申檔案：12345675.X01　審  核  資  料  無  誤 】\r\n"
                                       "   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所");
const QString kContentText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】");
const QString kFormatText = QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。");
const QString kVan = QStringLiteral("A12345678");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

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
            button->click();
        });
        m_timer.start();
    }
    QList<SeenBox> seen;
    std::function<void(QMessageBox*)> onBox;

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
};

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
    void versionWindow();
    void printItemOpensConsole();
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
                                                QStringLiteral("離              開 &Exit")}));
    QCOMPARE(actionTexts(form.N2), (QStringList{QStringLiteral("使　用　說　明"), QStringLiteral("版　本　說　明")}));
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
    for (const QPoint p : {QPoint(0, 0), QPoint(100, 150), QPoint(427, 280)})
        QCOMPARE(image.pixel(p + QPoint(20, 20)), form.imgLogo.convertToFormat(QImage::Format_RGB32).pixel(p));
    const QPoint anchor = TZadVerifyForm::StatusAnchor(screen);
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
    const QImage shot = form.ClientArea->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(shot.pixel(120, 170), form.imgLogo.convertToFormat(QImage::Format_RGB32).pixel(100, 150));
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
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).caption, QStringLiteral("系統異常例外"));
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen.at(0).text, finalBox);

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

void TestDesktop::versionWindow()
{
    bool checked = false;
    whenModal<TfrmVeriVersion>([&](TfrmVeriVersion* w) {
        checked = true;
        QCOMPARE(w->windowTitle(), QStringLiteral("版本說明"));
        QCOMPARE(w->size(), QSize(671, 283));
        QCOMPARE(w->lblSystemName->text(),
                 QStringLiteral(" 興建、營運及防治污染設備或技術適用投資抵減媒體申報審核系統"));
        QCOMPARE(w->lblVersion->text(), QStringLiteral(" 第 115.00 版"));
        QCOMPARE(w->lblPeriod->text(), QStringLiteral(" 115年  5月  1日至115年  6月  1日"));
        QVERIFY(w->lblDescription->text().startsWith(QStringLiteral(" 稅務申報問題請洽各地區國稅局或分局(稽徵所)")));
        QVERIFY(w->lblDescription->text().endsWith(QStringLiteral("https://portal.example.com")));
        QVERIFY(!w->btnVersionCheck->isVisible());
        QCOMPARE(w->btnClose->geometry().left(), 5);
        QCOMPARE(w->btnClose->width(), 660);
        QCOMPARE(w->btnClose->text(), QStringLiteral("結　　　　　束"));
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

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
