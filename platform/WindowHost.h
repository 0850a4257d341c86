#pragma once

#include "platform/SecretBytes.h"
#include "platform/SecretText.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QMdiArea;

namespace kryzel {

class TArchiveForm;

// What the windows take from the window that frames them (the main window): the busy
// state and progress bar, the completion notice, the current key and the key-ring
// password, the guard that defers closing, and the frame of the archive windows.
class WindowHost
{
public:
    virtual ~WindowHost() = default;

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

    // The current key (the host holds its one copy; empty when there is none) and the
    // key-ring password. setKey copies the given key; an empty one drops the key.
    virtual const SecretBytes &KeyBytes() const = 0;
    virtual void setKey(const SecretBytes &key) = 0;
    virtual bool AskForKey(const std::optional<QString> &archiveName) = 0;
    virtual void FileClearKey() = 0;
    virtual SecretText &keyRingPassword() = 0;
    virtual void FilePasswordClear() = 0;
    // Whether the delete-after-use question was asked in this run.
    virtual bool deleteAfterUseAsked() const = 0;
    virtual void setDeleteAfterUseAsked(bool asked) = 0;

    // Closing for a termination signal or the session's end: nobody answers questions.
    virtual bool closingUnattended() const = 0;
    // Closing was asked while an operation runs (it waits for it): long work that can
    // stop part-way should stop.
    virtual bool closeRequested() const = 0;

    // The frame of the archive windows: its area, the window list and the commands
    // merged from the active archive window.
    virtual QMdiArea *mdiArea() const = 0;
    virtual void MRUAdd(const QString &text) = 0;
    virtual void MRURemove(const QString &text) = 0;
    virtual TArchiveForm *activeArchiveWindow() const = 0;
    virtual void archiveWindowOpened(TArchiveForm *form) = 0;
    virtual void archiveWindowClosing(TArchiveForm *form) = 0;
    virtual QAction *tileAction() const = 0;
    virtual QAction *cascadeAction() const = 0;
    virtual QAction *arrangeIconsAction() const = 0;
    virtual QAction *archiveAddAction() const = 0;
    virtual QAction *archiveExtractAction() const = 0;
    virtual QAction *archiveExtractOpenAction() const = 0;
    virtual QAction *archiveDeleteAction() const = 0;

    // An operation that processes events while it runs holds one of these: closing the
    // host meanwhile is deferred until the last one ends.
    class Operation
    {
    public:
        explicit Operation(WindowHost *host)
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
        WindowHost *m_host;
        QPointer<QWidget> m_widget;
    };

protected:
    virtual void beginOperation() = 0;
    virtual void endOperation() = 0;
};

// The host of the windows, from the moment its construction begins; nullptr when none.
WindowHost *windowHost();
void setWindowHost(WindowHost *host);

} // namespace kryzel
