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

    QLabel* Label1;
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
