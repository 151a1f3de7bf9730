/*
 * Shows the version window: a two-column table with system name, version, filing period and
 * description above its buttons. The constructor builds the cells from top to bottom, sets the
 * fixed texts and notes the running version in the action log. Period and version are filled in at
 * each show, so they follow the current settings. The width depends on the system name, so its
 * text has to be set before the window is fitted, and the fitting has to come before the window is
 * centred.
 */
#include "unitVeriVersion.h"

#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "controls/WinFonts.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "shell/ServiceAddresses.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int kLeft = 5;
constexpr int kLeftWidth = 129;
// With the margin of 5 and the left column of 129 the table ends at 665, inside the design width
// of 671 that fitToSystemName starts from.
constexpr int kRightWidth = 531;
constexpr int kRow = 27;

// The parent owns the cell, so callers keep the returned pointer without deleting it.
TCaptionCell* cell(QWidget* parent, const char* name, const QString& text, const QRect& geometry, const QColor& color)
{
    auto* c = new TCaptionCell(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setFont(WinFont(kKaiFontName, 19));
    c->setCellColor(VclColor::Silver);
    c->setTextColor(color);
    c->setGeometry(geometry);
    return c;
}

const QString kSystemName = QStringLiteral(" 興建、營運及防治污染設備或技術適用投資抵減媒體申報審核系統");

QString portalAddress()
{
    const QString help = StartupSettings().HelpURL;
    return PortalAddressOf(help.isEmpty() ? TServiceAddresses().HelpURL() : help);
}
} // namespace

TfrmVeriVersion::TfrmVeriVersion(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVeriVersion"));
    setWindowTitle(QStringLiteral("版本說明"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(671, 283);

    // The left margin serves as the top margin too. From here on this is the y position of the
    // next row.
    int top = kLeft;
    // Adds a caption and value pair and moves top down by its height, so the order of the calls is
    // the order on screen. The rows start at 5, 32, 59 and 86, and the last, six units high, ends
    // at 248.
    const auto row = [&](const char* leftName, const QString& leftText, const char* rightName, const QColor& color,
                         int rows) {
        cell(this, leftName, leftText, QRect(kLeft, top, kLeftWidth, kRow * rows), VclColor::Navy);
        TCaptionCell* right =
            cell(this, rightName, QString(), QRect(kLeft + kLeftWidth, top, kRightWidth, kRow * rows), color);
        top += kRow * rows;
        return right;
    };
    lblSystemName = row("lblSystemNameCaption", QStringLiteral("系 統 名 稱"), "lblSystemName", VclColor::Red, 1);
    lblVersion = row("lblVersionCaption", QStringLiteral("版　　本"), "lblVersion", VclColor::Blue, 1);
    lblPeriod = row("lblPeriodCaption", QStringLiteral("申 報 期 間"), "lblPeriod", VclColor::Olive, 1);
    lblDescription = row("lblDescriptionCaption", QStringLiteral("說　　明"), "lblDescription", VclColor::Green, 6);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Six lines of text for the six row units reserved above; a longer text needs a taller row and
    // window.
    lblDescription->setText(QStringList{QStringLiteral(" 稅務申報問題請洽各地區國稅局或分局(稽徵所)"),
                                        QStringLiteral(" 本系統供營利事業於媒體申報前，自行審核媒體申報檔案，"),
                                        QStringLiteral(" 並列印媒體標籤及媒體檔案遞送單。"),
                                        QStringLiteral(" 審核無誤後，請於申報期限截止日前，將媒體檔及遞送單"),
                                        QStringLiteral(" 交送至所在地國稅局分局或稽徵所。"),
                                        QStringLiteral(" 網址：") + portalAddress()}
                                .join(u'\n'));

    const QFont buttonFont = WinFont(kKaiFontName, 19, true);
    top += 5;
    btnVersionCheck = new TGradBtn(QStringLiteral("版   本   檢   查 C&heck"), TGradScheme::VersionCheck, this);
    btnVersionCheck->setObjectName(QStringLiteral("btnVersionCheck"));
    btnVersionCheck->setToolTip(QStringLiteral("檢查是否有新版本"));
    btnClose = new TGradBtn(QStringLiteral("結　　　　　束 &Close"), TGradScheme::Close, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("關閉版本說明"));
    for (TGradBtn* b : {btnVersionCheck, btnClose}) {
        b->setFont(buttonFont);
        b->setHotTrack(true);
        b->setHoverColors(GradSchemeColors(TGradScheme::Hover));
    }
    btnVersionCheck->setGeometry(kLeft, top, 310, 26);
    // Starts at 355 and ends at 665, in line with the right edge of the table at its design width.
    btnClose->setGeometry(kLeft + 350, top, 310, 26);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // Must come before the fitting, which measures this label's text.
    lblSystemName->setText(kSystemName);
    fitToSystemName();
    FormCreate();
}

// Never goes below the design width. If the name asks for 598 pixels, the column becomes 600, the
// window 740, and the close button 729 wide when the check button is hidden. Calling it again is
// harmless because each width is computed from the constants, not from the current size.
void TfrmVeriVersion::fitToSystemName()
{
    // The right column is as wide as the system name needs (the design's width does not hold it in the
    // stand-in fonts); the window and the close button grow with it.
    const int right = std::max(kRightWidth, lblSystemName->sizeHint().width() + 2);
    for (TCaptionCell* c : {lblSystemName, lblVersion, lblPeriod, lblDescription})
        c->setGeometry(c->x(), c->y(), right, c->height());
    setFixedSize(671 - kRightWidth + right, height());
    btnClose->setGeometry(btnClose->x(), btnClose->y(), btnVersionCheck->isHidden() ? kLeftWidth + right : 310,
                          btnClose->height());
}

// Expects dates of seven digits: three for the year, two for the month, two for the day. 1130501
// gives 113, 5 and 1, each padded with blanks to three places. A missing or unreadable part comes
// out as 0.
QString TfrmVeriVersion::FilingPeriodText(const QString& start, const QString& end)
{
    const auto part = [](const QString& date, int from, int length) {
        return QStringLiteral("%1").arg(date.mid(from, length).toInt(), 3);
    };
    return u' ' + part(start, 0, 3) + QStringLiteral("年") + part(start, 3, 2) + QStringLiteral("月") +
           part(start, 5, 2) + QStringLiteral("日至") + part(end, 0, 3) + QStringLiteral("年") + part(end, 3, 2) +
           QStringLiteral("月") + part(end, 5, 2) + QStringLiteral("日");
}

// Pads the minor number to two digits, so 4 and 3 are shown as 4.03.
QString TfrmVeriVersion::VersionText(int major, int minor)
{
    return QStringLiteral(" 第 %1.%2 版").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

// Runs once per window, from the constructor, so the log gets one entry for each window created.
// Version 4.3 with release 113 and build 501 is logged as 4.03 1130501.
void TfrmVeriVersion::FormCreate()
{
    ExecVersion = QStringLiteral("%1.%2")
                      .arg(VersionControl1.FileVersionMajor())
                      .arg(VersionControl1.FileVersionMinor(), 2, 10, QLatin1Char('0'));
    ServerVersion.clear();
    VersionControl1.ResetVersionInfo();
    WriteActionLog(QStringLiteral("執行版次: ") + kApplicationTitle + QStringLiteral(" - 第 ") +
                   QStringLiteral("%1.%2 %3%4")
                       .arg(VersionControl1.FileVersionMajor())
                       .arg(VersionControl1.FileVersionMinor(), 2, 10, QLatin1Char('0'))
                       .arg(VersionControl1.FileVersionRelease(), 3, 10, QLatin1Char('0'))
                       .arg(VersionControl1.FileVersionBuild(), 4, 10, QLatin1Char('0')));
}

void TfrmVeriVersion::showEvent(QShowEvent* event)
{
    // Comes first because it can change the window's width, and the centring below needs the final
    // size.
    FormShow();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmVeriVersion::FormShow()
{
    lblPeriod->setText(FilingPeriodText(kFilingPeriodStart, StartupSettings().FilingDeadline));
    lblVersion->setText(VersionText(VersionControl1.FileVersionMajor(), VersionControl1.FileVersionMinor()));
    // Hidden before fitToSystemName runs, which asks for this state to decide how wide the close
    // button is.
    btnVersionCheck->hide();
    // Moves the close button to the left margin under both columns, 129 plus 531 wide. The fitting
    // below keeps this x position and widens the button along with the table.
    btnClose->setGeometry(5, btnClose->y(), 660, btnClose->height());
    lblSystemName->setText(kSystemName);
    fitToSystemName();
}
