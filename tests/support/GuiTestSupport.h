#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kryzel {
class TMainForm;
}

namespace kryzel::test {

// Lets queued events and deferred deletions run.
void settle();

// Runs the action on the modal dialog of type T as soon as its event loop runs.
template <typename T>
void onModal(std::function<void(T *)> action)
{
    QTimer::singleShot(0, [action] {
        T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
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

// Waits (on conditions, with a generous deadline) until the main window's start-up
// has finished and its tip timer has had its tick and stopped, so nothing start-up
// left behind lands in a test's event log or steals its modal loop. Shows the window
// first when it is not yet shown. False when it never got there.
[[nodiscard]] bool reachSteadyState(TMainForm *form, int timeoutMs = 60000);

// Answers the next key dialog: the key typed twice, then OK; or Cancel.
void answerKeyDialog(const QString &key);
void cancelKeyDialog();

// A test with the real main window in a fresh user folder: tips and quick help off, boxes answered
// with their default buttons, the settings back to their defaults afterwards.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes and shows the main window; `state` lines go into section [State] first.
    void createForm(const QByteArray &state = QByteArray());
    QString iniPath() const;

    TestHome home;
    EventLogCapture log;
    std::unique_ptr<TMainForm> form;
};

} // namespace kryzel::test
