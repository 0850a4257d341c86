#pragma once

#include <QDialog>
#include <QLabel>

class QTimer;

namespace kryzel {

// A picture that reports a click on it.
class ClickablePicture : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The start-up splash: a borderless picture in the middle of the screen, exactly as
// large as the picture, that closes itself after five seconds or on a click.
class TSignOnForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DisplayTime = 5000;

    explicit TSignOnForm(QWidget *owner);

    ClickablePicture *picture() const { return RxGIFAnimator1; }
    QTimer *timer() const { return Timer1; }

private:
    void TimerFired();

    ClickablePicture *RxGIFAnimator1 = nullptr;
    QTimer *Timer1 = nullptr;
};

} // namespace kryzel
