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

    // Replaces the text and shows the board modally; returns when it is closed. A long report shows only
    // its first lines; Save writes all of it.
    void ShowText(const QString& text);
    const QString& FullText() const { return m_text; }

    QPlainTextEdit* Memo1;
    QPushButton* bbnSave;
    QPushButton* bbnClose;

private slots:
    void bbnSaveClick();
    void bbnCloseClick();

private:
    QString m_text;
};
