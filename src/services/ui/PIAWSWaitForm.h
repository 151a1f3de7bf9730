#pragma once
// The wait window: a small modeless window with a running animation and one line of text, shown while
// a long step runs. Its cancel button (hidden unless the work can stop safely) asks whether to interrupt.
#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// Sheets flying from one folder to another, in the manner of the system's copy animation.
class TWaitAnimation : public QWidget
{
    Q_OBJECT
public:
    explicit TWaitAnimation(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_frame = 8;
};

class TfrmWait : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmWait(QWidget* parent = nullptr);

    // Hides the progress bar, starts the animation, shows the text and the window (if not showing).
    void ShowMessage(const QString& text);
    // Closes the window and stops the animation; closing a closed window is harmless.
    void CloseMessage();
    // New text for the running work; shows the window again unless the work was cancelled.
    void UpdateMessage(const QString& text);
    // Shows or hides the 取消 button; closing the window hides it.
    void SetCancellable(bool cancellable);
    // True once the user confirmed the cancel question; ShowMessage starts afresh.
    bool Cancelled() const { return m_cancelled; }

    TWaitAnimation* Animate1;
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;

public slots:
    // Neither Escape nor the window manager closes it; only the command that showed it does.
    void reject() override {}

private slots:
    void btnCancelClick();

private:
    void showCentred();
    // Becomes a window of the window in front, which it then blocks until it closes.
    void adoptActiveWindow();
    bool m_cancelled = false;
    QPointer<QWidget> m_home;
};
