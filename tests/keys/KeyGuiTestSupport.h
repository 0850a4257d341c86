#pragma once

#include "tests/support/GuiTestSupport.h"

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

using test::ModalAnswer;
using test::whenModal;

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
