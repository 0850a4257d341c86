#pragma once

#include <QString>

class QAction;
class QMdiArea;

namespace kryzel {

class TArchiveForm;

// The frame of the archive windows (the main window): its area, the window list and
// the commands merged from the active archive window.
class ArchiveFrameHost
{
public:
    virtual ~ArchiveFrameHost() = default;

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
};

} // namespace kryzel
