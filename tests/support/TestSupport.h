#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"

#include <functional>
#include <vector>

#include <csignal>

#include <sys/resource.h>

namespace kryzel::test {

// Records the message ids that core code reports, in order, for as long as it lives.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<int> &ids() const { return m_ids; }
    // The cause each message named (the system's error number; 0: none).
    const std::vector<int> &causes() const { return m_causes; }
    void clear()
    {
        m_ids.clear();
        m_causes.clear();
    }

private:
    std::vector<int> m_ids;
    std::vector<int> m_causes;
};

// A fresh folder that is removed afterwards; also points KRYZEL_HOME at a folder
// inside it for as long as it lives.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString file(const QString &name) const { return path() + name; }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

// Points KRYZEL_EVENT_LOG at a fresh file for as long as it lives.
class EventLogCapture
{
public:
    EventLogCapture();
    ~EventLogCapture();
    QStringList lines() const;
    // Lines that begin with "kind " (or equal "kind"), without the kind.
    QStringList events(const QString &kind) const;
    void clear();

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had = false;
};

#ifdef KRYZEL_TEST_SOURCE_DIR
// The source folder of the test being built (where its fixtures and helper scripts are).
inline QString testSourceDir()
{
    return QString::fromUtf8(KRYZEL_TEST_SOURCE_DIR);
}
#endif

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &data);

// While it lives the process may write no file beyond `bytes`: writes past it fail
// (SIGXFSZ ignored), which stands in for a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

// Runs `body` in a child process whose rights over files are those of their modes alone:
// root's rights to write, read or change any file are dropped first (a no-op for other
// users). The body's failures, and a child that cannot drop them, fail the calling test.
// The child has the calling thread only: the body must not wait on the process's others.
void withoutFileRights(const std::function<void()> &body);

// How often the bytes occur in the process's writable memory (heap, stacks, mappings),
// the searched copy included; -1 when the memory cannot be read.
int occurrencesInMemory(const QByteArray &needle);

} // namespace kryzel::test
