#include "tests/support/TestSupport.h"

#include "platform/MessageHook.h"

#include <QFile>

namespace kryzel::test {

MessageRecorder::MessageRecorder()
{
    setMessageHandler([this](int id) { m_ids.push_back(id); });
}

MessageRecorder::~MessageRecorder()
{
    setMessageHandler(nullptr);
}

TestHome::TestHome()
{
    m_hadHome = qEnvironmentVariableIsSet("KRYZEL_HOME");
    m_oldHome = qgetenv("KRYZEL_HOME");
    qputenv("KRYZEL_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/home")));
}

TestHome::~TestHome()
{
    if (m_hadHome)
        qputenv("KRYZEL_HOME", m_oldHome);
    else
        qunsetenv("KRYZEL_HOME");
}

EventLogCapture::EventLogCapture()
{
    m_had = qEnvironmentVariableIsSet("KRYZEL_EVENT_LOG");
    m_old = qgetenv("KRYZEL_EVENT_LOG");
    qputenv("KRYZEL_EVENT_LOG", QFile::encodeName(m_dir.path() + QStringLiteral("/events.log")));
}

EventLogCapture::~EventLogCapture()
{
    if (m_had)
        qputenv("KRYZEL_EVENT_LOG", m_old);
    else
        qunsetenv("KRYZEL_EVENT_LOG");
}

QStringList EventLogCapture::lines() const
{
    const QString text = QString::fromUtf8(readAll(m_dir.path() + QStringLiteral("/events.log")));
    QStringList result = text.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QStringList EventLogCapture::events(const QString &kind) const
{
    QStringList result;
    for (const QString &line : lines()) {
        if (line == kind)
            result.append(QString());
        else if (line.startsWith(kind + QLatin1Char(' ')))
            result.append(line.mid(kind.size() + 1));
    }
    return result;
}

void EventLogCapture::clear()
{
    QFile::remove(m_dir.path() + QStringLiteral("/events.log"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size() && f.flush();
}

} // namespace kryzel::test
