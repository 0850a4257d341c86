#pragma once

#include <QApplication>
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

// Runs the action on the next modal dialog of type T once it is on screen (polling, so
// it works however deep the nested loop is). The flag tells whether it ran. Deleting
// the returned timer withdraws the action.
template <typename T>
QPointer<QTimer> whenModal(std::function<void(T *)> action, bool *ran = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, ran, tries] {
        T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            if (ran)
                *ran = true;
            action(dialog);
        } else if (++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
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
