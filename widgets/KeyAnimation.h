#pragma once

#include <QWidget>

class QTimer;

namespace kryzel {

// The small decorative animation of the key dialogs: a ring of dots with one lit,
// stepping to the next frame at a fixed interval while the widget is visible.
class KeyAnimation : public QWidget
{
    Q_OBJECT
public:
    KeyAnimation(QWidget *parent, int frames, int intervalMs);

    int frame() const { return m_frame; }
    int frameCount() const { return m_frames; }
    bool running() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_frames;
    int m_frame = 0;
};

} // namespace kryzel
