#pragma once

#include "archive/ArchiveFrameHost.h"
#include "platform/SecretBytes.h"
#include "platform/SecretText.h"
#include "widgets/BusyHost.h"
#include "widgets/KeyHost.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QThread;
class QToolBar;
class QDockWidget;
class QToolBox;
class QTimer;
class QUrl;

namespace kryzel {

struct Settings;
class IniFile;
class TArchiveForm;
class ArchiveFrame;
class WindowTray;

// The one main window: a frame for the archive windows, owner of the program's
// run-time state (current key, key-ring password, settings, paths, progress bar,
// shredder thread). The windows see it as their busy host, key host and archive frame.
// The children's layout is its ArchiveFrame's, its place in the system tray its
// WindowTray's.
class TMainForm : public QMainWindow, public BusyHost, public KeyHost, public ArchiveFrameHost
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    // Run-time state.
    SecretText KeyRingPassword;    // at most 20 characters; empty = not set
    QString IniPath;
    QString KeyRingPath;
    bool DeleteAfterUseAsked = false;
    bool QuickHelpOpen = false;
    QThread *ShredderWorker = nullptr;
    std::atomic<bool> ShredderIdle{true};

    Settings &settings() const;

    // Sets the current key (the key-entry dialog on OK).
    void setKey(const SecretBytes &key) override;

    void FileClearKey() override;
    void FilePasswordClear() override;
    void WindowTile();
    void WindowCascade();
    void WindowArrangeIcons();
    void ApplySettings();

    // Drops the current key and asks for a new one in the key-entry dialog, naming the
    // archive when one is given. True when a key is held afterwards.
    bool AskForKey(const std::optional<QString> &archiveName) override;
    // Opens an archive in a new archive window: a path without extension gets ".kzd"
    // (in the caller's text too); ".kzd" asks for the key unless keyAlreadySet; any
    // extension but ".kzd" and ".zip" (letter case not counting) is refused with
    // message 1175. Returns the window (which may be closing already when its opening
    // failed), or nullptr.
    TArchiveForm *OpenArchiveWindow(QString &path, bool keyAlreadySet);

    // File > Archive: opens or brings forward each archive chosen in the file chooser.
    void FileArchive();
    // File > Transfer and the Transfer Wizard: each asks for a key, shows its window and
    // clears the key afterwards.
    void FileTransferTo();
    void FileTransferFrom();
    void FileTransferWizard();
    // File > Hiding: the hiding window for the Word or Excel file chosen.
    void FileHiding();
    // File > Wizards > Archive: the Archive Wizard, then the archive it names opened or
    // brought forward and its files added.
    void FileArchiveWizard();
    // File > Wipe: the Wipe Files dialog (it wipes its own list).
    void FileWipe();
    // The Wipe Wizard; on Finish its list is wiped here with progress.
    void FileWipeWizard();
    // The commands of the active archive window (tool bar and short-cut bar).
    void AddFileToArchive();
    void ExtractFromArchive();
    void ExtractOpenFromArchive();
    void DeleteFromArchive();

    // The window list of the Window menu: the open archives' paths, the newest first,
    // at most MaxWindowListEntries.
    static constexpr int MaxWindowListEntries = 50;
    void MRUAdd(const QString &text) override;
    void MRURemove(const QString &text) override;
    QStringList MRU() const { return m_mru; }
    // A click on entry index of the window list.
    void WindowMRU(int index);

    // The archive window whose commands and menu are merged in now, if any.
    TArchiveForm *activeArchiveWindow() const override;
    void archiveWindowOpened(TArchiveForm *form) override;
    void archiveWindowClosing(TArchiveForm *form) override;
    QAction *archiveAddAction() const override { return ArchiveAdd; }
    QAction *archiveExtractAction() const override { return ArchiveFileExtract; }
    QAction *archiveExtractOpenAction() const override { return ArchiveFileExtractOpen; }
    QAction *archiveDeleteAction() const override { return ArchiveFileDelete; }
    QMenu *fileMenu() const { return File1; }
    QMenu *popupMenu() const { return MainPopupMenu; }

    // Busy state, progress and the completion notice.
    void BeginBusy() override;
    void EndBusy() override;
    void ShowProgress() override;
    void SetProgress(int percent) override;
    void HideProgress() override;
    void NotifyCompleted() override;

    // What the windows take from their host besides the above.
    QWidget *hostWidget() override { return this; }
    // The current key: this window holds its one copy, zeroed when it is released.
    const SecretBytes &KeyBytes() const override { return m_key; }
    int KeyLength() const { return int(m_key.size()); }
    SecretText &keyRingPassword() override { return KeyRingPassword; }
    bool deleteAfterUseAsked() const override { return DeleteAfterUseAsked; }
    void setDeleteAfterUseAsked(bool asked) override { DeleteAfterUseAsked = asked; }

    QMdiArea *mdiArea() const override { return m_mdi; }
    QProgressBar *progressBar() const { return ProgressBar; }
    QString statusText(int panel) const;
    QString messagePanelText() const { return statusText(6); }
    QMenu *windowMenu() const { return Window1; }
    QAction *tileAction() const override { return Tile1; }
    QAction *cascadeAction() const override { return Cascade1; }
    QAction *arrangeIconsAction() const override { return ArrangeIcons1; }

    // Runs the idle handler now (tests; the program runs it whenever it goes idle).
    void AppIdle();

    // How the command line's archives are opened: OpenArchiveWindow unless a test
    // installs its own.
    using ArchiveOpener = std::function<void(const QString &path)>;
    void setArchiveOpener(ArchiveOpener opener) { m_archiveOpener = std::move(opener); }
    // The child window whose archive is this path (compared as the same file), if any.
    QMdiSubWindow *findChildForPath(const QString &path) const;

    // The two bars, one shown at a time: the tool bar at an edge (1 top, 2 bottom,
    // 3 left, 4 right) and the short-cut bar at the left or right.
    int toolBarEdge() const { return m_toolBarEdge; }
    bool toolBarShown() const;
    bool shortCutBarAtRight() const { return m_shortCutBarRight; }
    bool shortCutBarShown() const;
    void dockToolBar(int edge);
    void dockShortCutBar(bool right);
    // Shows the tool bar and hides the short-cut bar, or the other way round.
    void showOneBar(bool toolBar);
    QToolBar *speedBar() const { return SpeedBar1; }
    QDockWidget *outLookBar() const { return OutLookBar1; }
    QToolBox *outLookGroups() const { return m_outLookGroups; }
    QMenu *toolBarPopupMenu() const { return ToolBarPopupMenu; }
    QMenu *barPopupMenu() const { return BarPopUpMenu; }
    QMenu *statusBarPopupMenu() const { return StatusBarPopupMenu; }
    QMenu *trayPopup() const { return TrayPopup; }
    QMenu *viewMenu() const { return View1; }
    bool inTray() const;

    // The bars' and menus' commands.
    void ToolBarTop();
    void ToolBarBottom();
    void ToolBarLeft();
    void ToolBarRight();
    void ToolBarHide();
    void ShortCutBarHide();
    void ToolBarPosChanged();
    void ShortCutBarLeft();
    void ShortCutBarRight();
    void ToolBarPopUp();
    void ShortCutBarPopUp();
    void StatusBarPopUp();
    void ViewMenu();
    void StatusBarFullDetails();
    void StatusBarMessageOnly();
    void BarGroupChange();
    void TrayMaximise();
    void TrayRestore();
    void TrayHelp();
    void TrayExit();
    // File > Settings and File > Wizards > Settings.
    void FileSettings();
    void FileSettingsWizard();
    // What the Wizard Master's result starts: the command each result names (a result
    // without one starts nothing). Tests install their own in place of the wizards.
    using WizardCommand = std::function<void()>;
    void setMasterWizardCommand(int result, WizardCommand command) { m_masterWizards[result] = std::move(command); }

    // Whether the exit sequence has run.
    bool exitSequenceDone() const { return m_exitDone; }
    // Whether the start-up work after the first show (splash, command-line archives) is over.
    bool startUpDone() const { return m_startUpDone; }
    // Closing for a termination signal or the session's end: nobody answers questions.
    bool closingUnattended() const override { return m_unattended && m_exitRunning; }
    bool closeRequested() const override { return m_closePending; }

    // Command-line arguments, taken from the application unless set before showing.
    void setArguments(const QStringList &args) { m_arguments = args; m_argumentsSet = true; }
    // Arguments whose bytes are not UTF-8: named in a message at start instead of opened.
    void setUnreadableArguments(const QList<QByteArray> &args) { m_unreadableArguments = args; }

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
    void FileMasterWizard();
    void HelpIndex();
    void HelpTips();
    void HelpShowMe();
    void HelpAbout();
    void HelpEmail();
    void HelpWeb();

protected:
    // An operation holding a BusyHost::Operation defers closing until the last one ends.
    void beginOperation() override;
    void endOperation() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QMenu *createPopupMenu() override;

private:
    SecretBytes m_key;
    void createBars();
    void toolBarMoved(QEvent *event);
    void readBarState(const IniFile &ini, const QString &section);
    void writeBarState(IniFile &ini, const QString &section) const;
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void AppMinimize();
    void AppRestore();
    void MaximiseFromTray();
    void TipTimerFired();
    void createMenus();
    void createStatusBar();
    // Starts the shredder thread; none when it could not start.
    QThread *startShredder();
    void stopShredder();
    void readFormState();
    void writeFormState();
    void reportSettingsNotSaved();
    void setPanelText(int panel, const QString &text);
    void processPending();
    void releaseKey();
    void childActivated(QMdiSubWindow *window);
    void setActiveArchive(TArchiveForm *form);
    void rebuildWindowList();
    void openCommandLineArchive(const QString &path);
    void openSupportLink(const QUrl &url, const QString &address);
    void resumeBusy();

    QMdiArea *m_mdi = nullptr;
    ArchiveFrame *m_frame = nullptr;
    QLabel *m_panels[7] = {};
    QWidget *m_progressPanel = nullptr;
    QProgressBar *ProgressBar = nullptr;
    WindowTray *m_tray = nullptr;
    QTimer *TipTimer = nullptr;
    QMenu *File1 = nullptr;
    QMenu *Window1 = nullptr;
    QMenu *Help1 = nullptr;
    QMenu *View1 = nullptr;
    QAction *ToolBar1 = nullptr;
    QAction *ShortCutBar1 = nullptr;
    QToolBar *SpeedBar1 = nullptr;
    QDockWidget *OutLookBar1 = nullptr;
    QToolBox *m_outLookGroups = nullptr;
    QMenu *ToolBarPopupMenu = nullptr;
    QMenu *BarPopUpMenu = nullptr;
    QMenu *StatusBarPopupMenu = nullptr;
    QMenu *TrayPopup = nullptr;
    int m_toolBarEdge = 1;
    bool m_shortCutBarRight = false;
    bool m_dockingBar = false;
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

    std::map<int, WizardCommand> m_masterWizards;
    ArchiveOpener m_archiveOpener;
    QStringList m_arguments;
    bool m_argumentsSet = false;
    QList<QByteArray> m_unreadableArguments;
    bool m_settingsNotSavedShown = false;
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
    bool m_startUpDone = false;
    bool m_exitRunning = false;
    bool m_presentingBar = false;   // the full bar is held for a frame: not idle
    QElapsedTimer m_barPainted;      // since the bar was last painted for a move
    bool m_exitDone = false;
    bool m_unattended = false;
};

// The one main window, from the moment its construction begins.
extern TMainForm *MainForm;

} // namespace kryzel
