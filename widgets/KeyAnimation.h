#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

namespace kryzel {

// The small animation of a window, stepping to the next frame at a fixed interval while
// the widget is visible. Its frames come from the picture named by setPicture (a strip
// of frames side by side, ":/pictures/<name>.png", drawn for the window's job); without
// one it shows a ring of dots with one lit.
class KeyAnimation : public QWidget
{
    Q_OBJECT
public:
    KeyAnimation(QWidget *parent, int frames, int intervalMs);

    int frame() const { return m_frame; }
    int frameCount() const { return m_frames; }
    bool running() const;

    // Takes the frames from the strip ":/pictures/<name>.png"; false (and the dots)
    // when there is no such picture or it does not divide into the frames.
    bool setPicture(const QString &name);
    QString picture() const { return m_picture; }
    // The frame now shown, as it is drawn (null without a picture).
    QPixmap currentFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_frames;
    int m_frame = 0;
    QString m_picture;
    QPixmap m_strip;
};

} // namespace kryzel
