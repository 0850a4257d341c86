#pragma once

#include <QPointer>
#include <QWidget>

namespace kryzel {

// What a window takes from the window that frames it (the main window) while it works:
// the busy state and progress bar, the completion notice, whether the frame is closing,
// and the guard that defers its closing.
class BusyHost
{
public:
    virtual ~BusyHost() = default;

    // The frame's own widget (a parent for boxes, and the guard's life line).
    virtual QWidget *hostWidget() = 0;

    // Busy state, progress and the completion notice.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    virtual void ShowProgress() = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void HideProgress() = 0;
    virtual void NotifyCompleted() = 0;
    // The whole percentage for item i of n: i / n * 100 in floating point, truncated.
    static int progressPercent(int i, int n)
    {
        if (n <= 0)
            return 0;
        return int(double(i) / double(n) * 100.0);
    }

    // Closing for a termination signal or the session's end: nobody answers questions.
    virtual bool closingUnattended() const = 0;
    // Closing was asked while an operation runs (it waits for it): long work that can
    // stop part-way should stop.
    virtual bool closeRequested() const = 0;

    // An operation that processes events while it runs holds one of these: closing the
    // host meanwhile is deferred until the last one ends.
    class Operation
    {
    public:
        explicit Operation(BusyHost *host)
            : m_host(host)
            , m_widget(host ? host->hostWidget() : nullptr)
        {
            if (m_widget)
                m_host->beginOperation();
        }
        ~Operation()
        {
            if (m_widget)
                m_host->endOperation();
        }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        BusyHost *m_host;
        QPointer<QWidget> m_widget;
    };

protected:
    virtual void beginOperation() = 0;
    virtual void endOperation() = 0;
};

// The busy host of the windows, from the moment its construction begins; nullptr when none.
BusyHost *busyHost();
void setBusyHost(BusyHost *host);

} // namespace kryzel
