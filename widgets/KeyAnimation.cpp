/*
 * Draws a looping frame animation. A timer started on show and stopped on hide moves the frame
 * index on and repaints. paintEvent draws either the matching slice of the picture strip or a ring
 * of dots with the current one lit.
 */
#include "widgets/KeyAnimation.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace kryzel {

KeyAnimation::KeyAnimation(QWidget *parent, int frames, int intervalMs)
    : QWidget(parent), m_frames(qMax(1, frames))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The index wraps round: with 8 frames, frame 7 steps to 0.
        m_frame = (m_frame + 1) % m_frames;
        update();
    });
}

bool KeyAnimation::running() const
{
    return m_timer->isActive();
}

void KeyAnimation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void KeyAnimation::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

bool KeyAnimation::setPicture(const QString &name)
{
    const QPixmap strip(QStringLiteral(":/pictures/%1.png").arg(name));
    // The strip must split into equal frames: 480 px with 8 frames gives 60 px each, while 500 px
    // fails and clears both the name and the strip.
    const bool usable = !strip.isNull() && strip.width() % m_frames == 0;
    m_picture = usable ? name : QString();
    m_strip = usable ? strip : QPixmap();
    update();
    return usable;
}

QPixmap KeyAnimation::currentFrame() const
{
    if (m_strip.isNull())
        return QPixmap();
    const int w = m_strip.width() / m_frames;
    return m_strip.copy(m_frame * w, 0, w, m_strip.height());
}

void KeyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_strip.isNull()) {
        // The frame whole, as large as the widget allows, centred.
        const QPixmap frame = currentFrame();
        QSize size = frame.size();
        // The frame is only scaled down, never up, and keeps its aspect ratio.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, frame);
        return;
    }
    const QPointF centre(width() / 2.0, height() / 2.0);
    // A 64 by 64 widget gives a radius of 28 and dots 8 across. Dot 0 sits at the top and the rest
    // follow clockwise, because screen y grows downwards.
    const double radius = qMin(width(), height()) / 2.0 - 4.0;
    const double dot = qMax(2.0, radius / 3.5);
    for (int i = 0; i < m_frames; ++i) {
        const double angle = 2.0 * M_PI * i / m_frames - M_PI / 2.0;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        p.setPen(Qt::NoPen);
        p.setBrush(i == m_frame ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
        p.drawEllipse(at, dot / 2.0, dot / 2.0);
    }
}

} // namespace kryzel
