/*
 * Builds the countdown notice as a non-modal dialog that stays above other windows. showSeconds
 * updates the text and shows it. The cancel button, Escape and the close box all emit
 * cancelRequested, and hiding the notice is left to its owner.
 */
#include "windows/shutdown_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ShutdownNotice::ShutdownNotice(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ShutdownNotice"));
    setWindowTitle(QStringLiteral("定时关机"));
    setModal(false);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    message->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold; font-size: 16px;"));
    message->setAlignment(Qt::AlignCenter);
    cancelButton = new QPushButton(QStringLiteral("取消关机"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(14);
    layout->addWidget(message);
    layout->addWidget(cancelButton, 0, Qt::AlignCenter);
    setMinimumWidth(320);

    connect(cancelButton, &QPushButton::clicked, this, &ShutdownNotice::cancelRequested);
    // This text is shown until the first showSeconds call.
    message->setText(QStringLiteral("电脑将在%1秒后关机！").arg(60));
}

void ShutdownNotice::showSeconds(int secondsLeft)
{
    message->setText(QStringLiteral("电脑将在%1秒后关机！").arg(secondsLeft));
    // Raising and activating only on the first showing keeps the later per-second updates from
    // taking focus again.
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
    }
}

// The base reject is not called, so the notice stays visible until its owner hides it.
void ShutdownNotice::reject()
{
    // Escape or the close box: the user wants the computer kept on, as with the button.
    Q_EMIT cancelRequested();
}
