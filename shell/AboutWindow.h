#pragma once

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;

namespace kryzel {

// A panel that, once activated, hides the controls lying on it, scrolls its lines up
// across itself once, and then shows the hidden controls again.
class TSecretPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TSecretPanel(QWidget *parent);

    void setLines(const QStringList &lines) { m_lines = lines; }
    QStringList lines() const { return m_lines; }
    // Milliseconds between two steps of one pixel.
    void setStepInterval(int ms);
    bool isActive() const { return m_active; }
    void activate();

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
    void finish();

    QStringList m_lines;
    QList<QPointer<QWidget>> m_hidden;
    QTimer *m_timer = nullptr;
    int m_offset = 0;
    bool m_active = false;
};

// The about box of Help > About, with the hidden credits behind a right double click
// with Ctrl and Alt held on the notice line.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HelpTopic = 1000000944;

    explicit TAboutForm(QWidget *owner);

    TSecretPanel *secretPanel() const { return SecretPanel; }
    QLabel *noticeLabel() const { return Label1; }
    QPushButton *closeButton() const { return Button1; }
    QTimer *timer() const { return Timer1; }

    // Esc and the window's own close end it like the Close button.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void TimerFired();
    void CloseClicked();
    void SecretKey(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick);
    void buildLayout();

    TSecretPanel *SecretPanel = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Button1 = nullptr;
    QTimer *Timer1 = nullptr;
};

} // namespace kryzel
