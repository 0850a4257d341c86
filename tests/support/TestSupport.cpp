#include "tests/support/TestSupport.h"

#include "platform/MessageHook.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

// Quoted, with the quote, the backslash and control characters escaped; bytes that are
// no text (high bytes in a QByteArray) as \xNN. A long byte array is cut short.
void printQuoted(const QByteArray &bytes, bool utf8, std::ostream *os)
{
    constexpr qsizetype kMostBytes = 512;
    *os << '"';
    const qsizetype shown = utf8 ? bytes.size() : std::min(bytes.size(), kMostBytes);
    for (qsizetype i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"': *os << "\\\""; break;
        case '\\': *os << "\\\\"; break;
        case '\n': *os << "\\n"; break;
        case '\r': *os << "\\r"; break;
        case '\t': *os << "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f || (!utf8 && c >= 0x80)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                *os << hex;
            } else {
                *os << static_cast<char>(c);
            }
        }
    }
    *os << '"';
    if (shown < bytes.size())
        *os << "... (" << bytes.size() << " bytes)";
}

} // namespace

QT_BEGIN_NAMESPACE
void PrintTo(const QString &text, std::ostream *os)
{
    printQuoted(text.toUtf8(), true, os);
}

void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(list[i], os);
    }
    *os << ']';
}

void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    printQuoted(bytes, false, os);
}
QT_END_NAMESPACE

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
