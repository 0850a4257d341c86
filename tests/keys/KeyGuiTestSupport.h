#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kryzel::keytest {

// The current key of the main window as bytes.
QByteArray currentKey();

// Types a text character by character as key events carrying the characters, so
// characters beyond Latin-1 arrive as a keyboard would send them.
void typeText(QWidget *widget, const QString &text);

// The named child, failing the test when it is missing.
template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no child ") + name);
    return found;
}

// Answers the next modal dialog of type T: once it is shown, the action runs from a
// zero-delay timer inside the dialog's own loop. The flag tells whether it ran.
// Deleting the returned timer withdraws the answer.
template <typename T>
class ModalAnswer : public QTimer
{
public:
    ModalAnswer(std::function<void(T *)> action, bool *ran)
        : m_action(std::move(action))
        , m_ran(ran)
    {
        setSingleShot(true);
        setInterval(0);
        QObject::connect(this, &QTimer::timeout, [this] {
            T *dialog = m_dialog.data();
            deleteLater();
            if (!dialog)
                return;
            if (m_ran)
                *m_ran = true;
            m_action(dialog);
        });
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_dialog) {
            T *dialog = qobject_cast<T *>(watched);
            if (dialog && dialog->isWindow() && dialog->isModal()) {
                m_dialog = dialog;
                QApplication::instance()->removeEventFilter(this);
                start();
            }
        }
        return QTimer::eventFilter(watched, event);
    }

private:
    std::function<void(T *)> m_action;
    bool *m_ran = nullptr;
    QPointer<T> m_dialog;
};

template <typename T>
QPointer<QTimer> whenModal(std::function<void(T *)> action, bool *ran = nullptr)
{
    return new ModalAnswer<T>(std::move(action), ran);
}

// The observable events (sounds, help pages) written since it was made.
class EventLogMark
{
public:
    EventLogMark();
    QStringList lines() const;
    int count(const QString &line) const { return int(lines().count(line)); }

private:
    qint64 m_offset = 0;
};

} // namespace kryzel::keytest
