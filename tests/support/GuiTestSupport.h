#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QByteArray>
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
