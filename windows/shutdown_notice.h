#pragma once
// The notice before the computer is switched off: a small window above all others that
// counts the seconds down and offers "取消关机". It does not block the program; the
// scheduler's shutdown sequence drives it (showSeconds, hide) and listens for the cancel.

#include <QDialog>

class QLabel;
class QPushButton;

class ShutdownNotice : public QDialog
{
    Q_OBJECT
public:
    explicit ShutdownNotice(QWidget *parent = nullptr);

    // Shows the notice (raised above other windows) with the seconds left.
    void showSeconds(int secondsLeft);

    QLabel *message;            // "电脑将在N秒后关机！"
    QPushButton *cancelButton;  // "取消关机"

Q_SIGNALS:
    // The user asked to keep the computer on ("取消关机", or closing the notice).
    void cancelRequested();

protected:
    void reject() override;
};
