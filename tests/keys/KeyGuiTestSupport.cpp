/*
 * Creates one main window for the whole test run, with its data, config and event log inside a
 * temporary folder, and gives the key GUI tests helpers that work on it. gtest calls the
 * environment's SetUp before the first test and TearDown after the last. Between those calls,
 * currentKey reads the window's key and typeText sends text as one press and release per
 * character. EventLogMark notes the log size when it is made, and lines() returns only what was
 * written to the log after that point.
 */
#include "tests/keys/KeyGuiTestSupport.h"

#include "shell/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kryzel::keytest {
namespace {

// One main window for the whole run, made with its files in a private folder so that
// nothing reaches the real home.
class MainWindowEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_data = std::make_unique<QTemporaryDir>();
        // The variables are set before TestHome and the main form are made, so that both pick up
        // the temporary paths.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_data->path() + QStringLiteral("/config")));
        qputenv("KRYZEL_EVENT_LOG", QFile::encodeName(m_data->path() + QStringLiteral("/events.log")));
        // An exception report never waits for an answer.
        qputenv("KRYZEL_BOX_ANSWER", "default");
        m_home = std::make_unique<test::TestHome>();
        m_form = std::make_unique<TMainForm>();
    }

    void TearDown() override
    {
        // The objects are released in reverse order of creation: the form first, then the home,
        // and last the temporary folder, which deletes its files.
        m_form.reset();
        m_home.reset();
        m_data.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<test::TestHome> m_home;
    std::unique_ptr<TMainForm> m_form;
};

[[maybe_unused]] ::testing::Environment *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new MainWindowEnvironment);

QString logPath()
{
    return qEnvironmentVariable("KRYZEL_EVENT_LOG");
}

} // namespace

QByteArray currentKey()
{
    // With no main window or a zero key length, the result is an empty array.
    if (!MainForm || MainForm->KeyLength() == 0)
        return QByteArray();
    // KeyLength, not the size of the KeyBytes buffer, sets how many bytes are copied.
    return QByteArray(reinterpret_cast<const char *>(MainForm->KeyBytes().data()), MainForm->KeyLength());
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // Key_unknown with the character as the event text makes the receiving widget take the
        // character from the text rather than from a key code.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

EventLogMark::EventLogMark()
{
    // lines() seeks to this offset, so events logged before the mark are never returned.
    m_offset = QFile(logPath()).size();
}

QStringList EventLogMark::lines() const
{
    QFile f(logPath());
    // If the log cannot be opened or positioned, the result is an empty list instead of a failure.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(m_offset))
        return QStringList();
    // Empty pieces are dropped, so a trailing newline adds no line.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kryzel::keytest
