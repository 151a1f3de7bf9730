#pragma once
// The message board: any text in a scrollable read-only box, shown modally.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmMsgDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmMsgDialog(QWidget* parent = nullptr);

    // Replaces the text and shows the board modally; returns when it is closed.
    void ShowText(const QString& text);

    QPlainTextEdit* Memo1;
    QPushButton* bbnClose;

private slots:
    void bbnCloseClick();
};
