#pragma once
// The PDF password window: a password of 8 to 10 letters and digits typed twice, or the caller's default
// password. Exists only while it asks.
#include "reports/PdfPasswordRule.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QtPrompter;
class TCharClassEdit;

class TfrmPassWdSetUp : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPassWdSetUp(const QString& defaultPassword, QWidget* parent = nullptr);

    // The password confirmed with 確定; empty after 取消.
    const QString& ConfirmedPassword() const { return m_confirmed; }

    QLabel* Label1;
    QFrame* PanDefultPW;
    QLabel* Label2;
    QCheckBox* cbDefultPW;
    QLabel* Label4;
    TCharClassEdit* cedtPasswd;
    QPushButton* BitBtn1;
    QLabel* Label5;
    QLabel* lblRule;    // the whole rule beside the hint: 8 to 10 letters or digits
    QLabel* lblRefused; // says why a keystroke was not taken
    QLabel* Label3;
    TCharClassEdit* cedtConfPasswd;
    QPushButton* BitBtn2;
    QPushButton* btnLogin;
    QPushButton* btnCancel;

    static constexpr int kMinLength = kPdfPasswordMinLength;
    static constexpr int kMaxLength = kPdfPasswordMaxLength;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void cbDefultPWClick();
    void btnLoginClick();
    void btnCancelClick();
    void inputRefused(TCharClassEdit* edit);

private:
    QString m_default;
    QString m_confirmed;
};

// Shows the window modally; the confirmed password, or an empty text when the user cancelled.
QString AskPdfPassword(const QString& defaultPassword, QWidget* parent = nullptr);

// Lets the windowed prompter ask PDF passwords with this window (no default password).
void InstallPdfPasswordWindow(QtPrompter& prompter);
