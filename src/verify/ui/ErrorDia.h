#pragma once
// The error list window: the framed list of format or content errors, with buttons to print it as a PDF,
// save it as a text file and close. Created once and reused for every list.
#include "services/Prompter.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmErrorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmErrorDialog(QWidget* parent = nullptr);

    // Loads the list and shows the window modally; returns when it is closed.
    void ShowList(const ErrorListRequest& request);
    // The list shown, exactly as it is printed and saved.
    const QString& ListText() const { return m_text; }

    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1; // print
    QPushButton* BitBtn3; // save
    QPushButton* BitBtn2; // close
    int ErrTitleCnt = 0;

    // The window's frame in the sizes of the window layout: its minimum size counts the frame.
    static constexpr int kFrameWidth = 16;
    static constexpr int kFrameHeight = 37;

public slots:
    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn2Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();

    QString m_text;
    QString m_ban;
    QString m_file; // the filing the list is for, where known
};
