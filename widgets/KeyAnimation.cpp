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

void KeyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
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
