#pragma once
// The tax registration number prompt: nine characters of letters, digits and ASCII punctuation.
#include <QDialog>

class QLabel;
class QPushButton;
class TCharClassEdit;

class TfrmGetVan : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGetVan(QWidget* parent = nullptr);

    // The number accepted by the last confirmation; empty after a cancel.
    QString VanNo;

    // Names the file the number is for (a batch asks for several): the title takes as much of the name as
    // fits, shortened in the middle, and a line below the buttons shows all of it. Empty: no file line.
    void SetFileName(const QString& name);

    QLabel* Label1;
    QLabel* lblFile;
    TCharClassEdit* Van;
    QPushButton* btnLogin;
    QPushButton* btnCancel;

    static constexpr int kVanLength = 9;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnLoginClick();
};
