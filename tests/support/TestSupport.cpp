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
