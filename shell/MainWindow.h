#pragma once

#include "platform/SecretBytes.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QUrl;

namespace kryzel {

struct Settings;
class TArchiveForm;

// The one main window: a frame for the archive windows, owner of the program's
// run-time state (current key, key-ring password, settings, paths, progress bar,
// shredder thread).
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    // Run-time state.
    SecretBytes KeyBytes;          // the current key; empty when KeyLength is 0
    int KeyLength = 0;
    QString KeyRingPassword;       // at most 20 characters; empty = not set
    QString IniPath;
    QString KeyRingPath;
    bool DeleteAfterUseAsked = false;
    bool QuickHelpOpen = false;
    QThread *ShredderWorker = nullptr;
    std::atomic<bool> ShredderIdle{true};

    Settings &settings() const;

    // Sets the current key (the key-entry dialog on OK).
    void setKey(const unsigned char *bytes, int length);

    void FileClearKey();
    void FilePasswordClear();
    void WindowTile();
    void WindowCascade();
    void WindowArrangeIcons();
    void ApplySettings();

    // Drops the current key and asks for a new one in the key-entry dialog, naming the
    // archive when one is given. True when a key is held afterwards.
    bool AskForKey(const std::optional<QString> &archiveName);
    // Opens an archive in a new archive window: a path without extension gets ".kzd"
    // (in the caller's text too); ".kzd" asks for the key unless keyAlreadySet; any
    // extension but ".kzd" and ".zip" (letter case not counting) is refused with
    // message 1175. Returns the window (which may be closing already when its opening
    // failed), or nullptr.
    TArchiveForm *OpenArchiveWindow(QString &path, bool keyAlreadySet);

    // File > Archive: opens or brings forward each archive chosen in the file chooser.
    void FileArchive();
    // The commands of the active archive window (tool bar and short-cut bar).
    void AddFileToArchive();
    void ExtractFromArchive();
    void ExtractOpenFromArchive();
    void DeleteFromArchive();

    // The window list of the Window menu: the open archives' paths, the newest first,
    // at most MaxWindowListEntries.
    static constexpr int MaxWindowListEntries = 50;
    void MRUAdd(const QString &text);
    void MRURemove(const QString &text);
    QStringList MRU() const { return m_mru; }
    // A click on entry index of the window list.
    void WindowMRU(int index);

    // The archive window whose commands and menu are merged in now, if any.
    TArchiveForm *activeArchiveWindow() const;
    void archiveWindowOpened(TArchiveForm *form);
    void archiveWindowClosing(TArchiveForm *form);
    QAction *archiveAddAction() const { return ArchiveAdd; }
    QAction *archiveExtractAction() const { return ArchiveFileExtract; }
    QAction *archiveExtractOpenAction() const { return ArchiveFileExtractOpen; }
    QAction *archiveDeleteAction() const { return ArchiveFileDelete; }
    QMenu *fileMenu() const { return File1; }
    QMenu *popupMenu() const { return MainPopupMenu; }

    // Busy state, progress and the completion notice.
    void BeginBusy();
    void EndBusy();
    void ShowProgress();
    void SetProgress(int percent);
    void HideProgress();
    void NotifyCompleted();
    // The whole percentage for item i of n: i / n * 100 in floating point, truncated.
    static int progressPercent(int i, int n);

    QMdiArea *mdiArea() const { return m_mdi; }
    QProgressBar *progressBar() const { return ProgressBar; }
    QString statusText(int panel) const;
    QString messagePanelText() const { return statusText(6); }
    QMenu *windowMenu() const { return Window1; }
    QAction *tileAction() const { return Tile1; }
    QAction *cascadeAction() const { return Cascade1; }
    QAction *arrangeIconsAction() const { return ArrangeIcons1; }

    // Runs the idle handler now (tests; the program runs it whenever it goes idle).
    void AppIdle();

    // An operation that processes events while it runs holds one of these: closing the
    // main window meanwhile is deferred until the last one ends.
    class Operation
    {
    public:
        explicit Operation(TMainForm *form);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        QPointer<TMainForm> m_form;
    };

    // How the command line's archives are opened: OpenArchiveWindow unless a test
    // installs its own.
    using ArchiveOpener = std::function<void(const QString &path)>;
    void setArchiveOpener(ArchiveOpener opener) { m_archiveOpener = std::move(opener); }
    // The child window whose archive is this path (compared as the same file), if any.
    QMdiSubWindow *findChildForPath(const QString &path) const;

    // How the shredder thread is started when the setting is on; installed by the wipe
    // subsystem. It returns the running thread.
    using ShredderStarter = std::function<QThread *(TMainForm *form)>;
    void setShredderStarter(ShredderStarter starter) { m_shredderStarter = std::move(starter); }

    // Whether the exit sequence has run.
    bool exitSequenceDone() const { return m_exitDone; }
    // Closing for a termination signal or the session's end: nobody answers questions.
    bool closingUnattended() const { return m_unattended && m_exitRunning; }

    // Command-line arguments, taken from the application unless set before showing.
    void setArguments(const QStringList &args) { m_arguments = args; m_argumentsSet = true; }

Q_SIGNALS:
    // The exit sequence has run and the window closed: the program may end.
    void exitFinished();

public Q_SLOTS:
    // A later start asked the program to come forward.
    void bringForward();
    // Closes because the session ends or a termination signal came: the exit sequence
    // runs, but no notice waits for an answer.
    void closeUnattended();
    void FileExit();
    void HelpIndex();
    void HelpTips();
    void HelpEmail();
    void HelpWeb();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void AppMinimize();
    void AppRestore();
    void MaximiseFromTray();
    void TipTimerFired();
    void createMenus();
    void createStatusBar();
    void stopShredder();
    void readFormState();
    void writeFormState();
    void setPanelText(int panel, const QString &text);
    void processPending();
    void releaseKey();
    void childActivated(QMdiSubWindow *window);
    void setActiveArchive(TArchiveForm *form);
    void rebuildWindowList();
    void openCommandLineArchive(const QString &path);
    void openSupportLink(const QUrl &url);
    void resumeBusy();

    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[7] = {};
    QWidget *m_progressPanel = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    QTimer *TipTimer = nullptr;
    QMenu *File1 = nullptr;
    QMenu *Window1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *Tile1 = nullptr;
    QAction *Cascade1 = nullptr;
    QAction *ArrangeIcons1 = nullptr;
    QAction *m_windowListSeparator = nullptr;
    QList<QAction *> m_windowListItems;
    QMenu *MainPopupMenu = nullptr;
    QAction *ArchiveAdd = nullptr;
    QAction *ArchiveFileExtract = nullptr;
    QAction *ArchiveFileExtractOpen = nullptr;
    QAction *ArchiveFileDelete = nullptr;
    QPointer<TArchiveForm> m_activeArchive;
    QStringList m_mru;
    QString m_archiveFolderPath;   // the first path File > Archive chose last time

    ArchiveOpener m_archiveOpener;
    ShredderStarter m_shredderStarter;
    QStringList m_arguments;
    bool m_argumentsSet = false;
    // The busy text and the status letters, loaded once for the idle handler.
    const QString m_letters[7];
    int m_lastChildCount = 0;
    // The busy state and the bar an operation asked for, and the modal window they
    // give way to while it is open.
    bool m_busy = false;
    bool m_progressShown = false;
    QPointer<QWidget> m_suspendedBy;
    bool m_resumeBusy = false;
    bool m_resumeProgress = false;
    int m_operations = 0;
    bool m_closePending = false;
    bool m_shown = false;
    bool m_exitRunning = false;
    bool m_exitDone = false;
    bool m_inTray = false;
    bool m_unattended = false;
};

// The one main window, from the moment its construction begins.
extern TMainForm *MainForm;

} // namespace kryzel
