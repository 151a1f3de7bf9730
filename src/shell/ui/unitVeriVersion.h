#pragma once
// The version window: the system name, the running program's version, the filing period and a short
// description, in framed caption cells. Creating it writes the running version to the action log.
#include "services/VerCtrls.h"

#include <QDialog>

class TCaptionCell;
class TGradBtn;

class TfrmVeriVersion : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmVeriVersion(QWidget* parent = nullptr);

    TVersionControl VersionControl1;
    QString ExecVersion;
    QString ServerVersion;

    TCaptionCell* lblSystemName;
    TCaptionCell* lblVersion;
    TCaptionCell* lblPeriod;
    TCaptionCell* lblDescription;
    TGradBtn* btnVersionCheck;
    TGradBtn* btnClose;

    // " %3d年%3d月%3d日至%3d年%3d月%3d日" from two seven-digit ROC dates.
    static QString FilingPeriodText(const QString& start, const QString& end);
    // " 第 " + major.minor (two digits) + " 版".
    static QString VersionText(int major, int minor);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void fitToSystemName();
};
