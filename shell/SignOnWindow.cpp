/*
 * Shows the start-up splash picture and closes it with the same result whether its single-shot
 * timer expires or the picture is pressed; both routes end in TimerFired.
 */
#include "shell/SignOnWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/SoundEffect.h"

#include <QMouseEvent>
#include <QTimer>

namespace kryzel {

void ClickablePicture::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    // Emitted after the base handler, for any mouse button.
    Q_EMIT clicked();
}

TSignOnForm::TSignOnForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    ensureResources();
    setObjectName(QStringLiteral("SignOnForm"));
    RxGIFAnimator1 = new ClickablePicture(this);
    RxGIFAnimator1->setObjectName(QStringLiteral("RxGIFAnimator1"));
    const QPixmap picture(QStringLiteral(":/pictures/splash.png"));
    RxGIFAnimator1->setPixmap(picture);
    RxGIFAnimator1->setGeometry(QRect(QPoint(0, 0), picture.size()));
    setFixedSize(picture.size());
    centreOnScreen(this);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    // Test hook: how long the splash stays (the whole-process and window tests).
    bool set = false;
    const int time = qEnvironmentVariableIntValue("KRYZEL_SPLASH_MS", &set);
    // A negative or unparsable value keeps the default: "-1" or "abc" gives 5000 ms, while "0"
    // closes the splash on the next event-loop pass.
    Timer1->setInterval(set && time >= 0 ? time : DisplayTime);
    connect(Timer1, &QTimer::timeout, this, &TSignOnForm::TimerFired);
    connect(RxGIFAnimator1, &ClickablePicture::clicked, this, &TSignOnForm::TimerFired);
    Timer1->start();
}

void TSignOnForm::TimerFired()
{
    // Stopped so that a click before the timeout leaves no pending expiry.
    Timer1->stop();
    done(mrCancel);
}

} // namespace kryzel
