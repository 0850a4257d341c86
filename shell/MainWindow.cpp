/*
 * The main window owns the MDI area with its ArchiveFrame, the status bar with six panels and a
 * progress bar, the tray, the shredder thread and the current key, and it runs the menu commands.
 * Start-up comes in two steps: the constructor builds the widgets and reads the settings, and
 * FormShow runs once after the window is first shown (the splash, the command-line archives, the
 * tip timer). AppIdle runs each time an event loop is about to block; it refreshes the status
 * letters and clears whatever busy state a finished operation left behind. A close waits while
 * m_operations is above zero, then FormCloseQuery runs once: it closes the children last first,
 * writes the settings, stops the shredder and wipes the temporary files.
 */
#include "shell/MainWindow.h"

#include "archive/ArchiveWindow.h"
#include "archive/ArchiveWizardWindow.h"
#include "archive/HideWizardWindow.h"
#include "widgets/DialogParts.h"
#include "keys/KeyFormWindow.h"
#include "platform/DesktopOpener.h"
#include "widgets/Dialogs.h"
#include "platform/EventLog.h"
#include "platform/FileAssociation.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/ProgressPhase.h"
#include "widgets/ScreenPlacement.h"
#include "resources/Strings.h"
#include "shell/AboutWindow.h"
#include "shell/ArchiveFrame.h"
#include "shell/WindowTray.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "shell/ShowMeWindow.h"
#include "shell/SignOnWindow.h"
#include "widgets/SoundEffect.h"
#include "shell/TipWindow.h"
#include "transfer/TransferFromWindow.h"
#include "transfer/TransferToWindow.h"
#include "transfer/TransferWindow.h"
#include "wipe/ShredderThread.h"
#include "shell/WizardMasterWindow.h"
#include "widgets/WindowPolicy.h"
#include "wipe/Wipe.h"
#include "wipe/WipeFormWindow.h"
#include "wipe/WipeWindow.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QWindowStateChangeEvent>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cmath>
#include <stdexcept>


namespace kryzel {

// The one main window. The constructor sets it, and the destructor clears it only while it still
// points at that window.
TMainForm *MainForm = nullptr;

namespace {

const QString kModule = QStringLiteral("MainWindow");

// The links the two support commands open, from the addresses in the settings; an
// empty link when an address is not usable (a web address must be http or https).
QUrl supportMailLink(const QString &address)
{
    // "mailto:", the address and "?Subject=Kryzel"; the address is one path, so
    // nothing in it can add header fields of its own.
    const QString trimmed = address.trimmed();
    // An address without "@" gives an empty link, and openSupportLink reports that link as
    // unusable instead of opening it.
    if (trimmed.isEmpty() || !trimmed.contains(QLatin1Char('@')))
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(trimmed, QUrl::DecodedMode);
    url.setQuery(QStringLiteral("Subject=Kryzel"));
    return url;
}

QUrl supportWebLink(const QString &address)
{
    // StrictMode turns an address with invalid characters into an invalid URL instead of repairing
    // it. Such an address, or one with no host or a scheme other than http or https, gives the
    // empty link.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QUrl();
    return url;
}

} // namespace

TMainForm::TMainForm(QWidget *owner)
    : QMainWindow(owner)
    , m_letters{loadString(1506), loadString(1507), loadString(1508), loadString(1509),
                loadString(1510), loadString(1511), loadString(1512)}
{
    // Set before any other step, so everything the constructor calls already finds this window as
    // MainForm.
    MainForm = this;
    setBusyHost(this);
    setKeyHost(this);
    ensureResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(loadString(1000));
    guarded(kModule, 132, [&] {
        KeyRingPassword.clear();
        DeleteAfterUseAsked = false;
        QuickHelpOpen = false;

        WindowPolicy::instance();
        m_mdi = new QMdiArea(this);
        m_mdi->setObjectName(QStringLiteral("MdiArea"));
        m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setCentralWidget(m_mdi);
        // The frame lays the children out again only while this says yes: not during the exit
        // sequence, not while minimised, and only once the window is visible.
        m_frame = new ArchiveFrame(m_mdi, [this] { return !m_exitRunning && !isMinimized() && isVisible(); }, this);
        createMenus();
        createStatusBar();

        TipTimer = new QTimer(this);
        TipTimer->setObjectName(QStringLiteral("TipTimer"));
        // Fires every 250 ms. TipTimerFired stops it only once no modal window is open, so the tip
        // waits in quarter-second steps behind the splash or a dialog.
        TipTimer->setInterval(250);
        TipTimer->setSingleShot(false);
        connect(TipTimer, &QTimer::timeout, this, [this] { TipTimerFired(); });

        createBars();
        // The tray gets TrayPopup as its menu, and its restore request goes to TrayRestore.
        m_tray = new WindowTray(this, TrayPopup);
        connect(m_tray, &WindowTray::restoreRequested, this, &TMainForm::TrayRestore);
        m_tray->createIcon();

        // The idle handler runs whenever the event loop (the main one or a modal
        // window's) has nothing left to do.
        if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TMainForm::AppIdle);

        // The wizard each result of the Wizard Master starts.
        m_masterWizards = {
            {TWizardMaster::ArchiveResult, [this] { FileArchiveWizard(); }},
            {TWizardMaster::TransferResult, [this] { FileTransferWizard(); }},
            {TWizardMaster::WipeResult, [this] { FileWipeWizard(); }},
            {TWizardMaster::SettingsResult, [this] { FileSettingsWizard(); }},
        };

        // Both paths are the user folder with a file name appended. FormCreate reads IniPath, so
        // these must be set before it runs.
        const QString user = userFolder();
        IniPath = user + loadString(1011);
        KeyRingPath = user + loadString(1012);
    });
    // Registers the path of the running program for the file association on every start.
    guarded(kModule, 128, [&] { writeFileAssociation(QCoreApplication::applicationFilePath()); });
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The key is cleared before the globals that point at this window are reset.
    guarded(kModule, 463, [&] { releaseKey(); });
    // Each global is reset only if it still names this window, so a newer main window stays
    // registered.
    if (MainForm == this)
        MainForm = nullptr;
    if (busyHost() == this)
        setBusyHost(nullptr);
    if (keyHost() == this)
        setKeyHost(nullptr);
}

Settings &TMainForm::settings() const
{
    return kryzel::settings();
}

void TMainForm::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(true);
    m_progressPanel = new QWidget(bar);
    m_progressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    // Widths: 80 px for the panel holding the progress bar, 15 px for each of the five letter
    // panels, and at least 50 px plus all the remaining stretch for panel 6, the hint text.
    m_progressPanel->setFixedWidth(80);
    bar->addWidget(m_progressPanel);
    // Panels are numbered 1 to 6, the same numbers statusText and setPanelText take.
    for (int i = 1; i <= 6; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i <= 5) {
            m_panels[i]->setAlignment(Qt::AlignCenter);
            m_panels[i]->setFixedWidth(15);
            bar->addWidget(m_panels[i]);
        } else {
            m_panels[i]->setMinimumWidth(50);
            bar->addWidget(m_panels[i], 1);
        }
    }
}

QString TMainForm::statusText(int panel) const
{
    // A panel number out of range, or a panel not yet made, gives an empty string.
    if (panel < 1 || panel > 6 || !m_panels[panel])
        return QString();
    return m_panels[panel]->text();
}

void TMainForm::setPanelText(int panel, const QString &text)
{
    // Unchanged texts are left alone so the idle handler causes no repaint.
    if (m_panels[panel] && m_panels[panel]->text() != text)
        m_panels[panel]->setText(text);
}

void TMainForm::processPending()
{
    // Dispatches every pending event, paint events included, so a status change is on screen
    // before the caller's long work goes on. User input and timers run here too, re-entrantly.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TMainForm::FormCreate()
{
    guarded(kModule, 190, [&] {
        KeyRingPassword = loadString(1001);
        releaseKey();
        IniFile ini(IniPath);
        ini.load();
        // The settings come from the INI file at IniPath before ApplySettings acts on them.
        readSettings(ini, kryzel::settings());
        // No worker and the idle flag set, so ApplySettings starts a shredder only if the settings
        // ask for one.
        ShredderWorker = nullptr;
        ShredderIdle = true;
        ApplySettings();
        ProgressBar = new QProgressBar(m_progressPanel);
        ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
        ProgressBar->setRange(0, 100);
        ProgressBar->setTextVisible(false);
        // The bar sits inside the 80-px panel at x 2 and is 76 px wide. Its height is the status
        // bar's size hint less 8, but at least 8: a 24-px hint gives 16.
        ProgressBar->setGeometry(2, 4, 76, qMax(8, statusBar()->sizeHint().height() - 8));
        ProgressBar->hide();
    });
    guarded(kModule, 236, [&] {
        // What a crash left in this user's private temporary folder: no window is open yet.
        WipeTempFiles();
        WipeTempLeftovers();
    });
}

void TMainForm::ApplySettings()
{
    guarded(kModule, 1179, [&] {
        Settings &s = kryzel::settings();
        WindowPolicy::instance().setBalloonHints(s.Hints);
        m_tray->hideIconUnlessInTray();
        for (int i = 1; i <= 5; ++i) {
            if (m_panels[i]) {
                // With Details off, the five letter panels shrink to zero width and are hidden.
                m_panels[i]->setFixedWidth(s.Details ? 15 : 0);
                m_panels[i]->setVisible(s.Details);
            }
        }
        // A shredder starts only when the setting asks for one and none is running, and stops only
        // when the setting is off and one is running. Applying the same settings twice therefore
        // changes nothing.
        if (s.Shredder && ShredderIdle) {
            ShredderWorker = startShredder();
        } else if (!s.Shredder && !ShredderIdle) {
            stopShredder();
        }
        // Lays the children out again, since the tray setting and the status bar's height can
        // change the client area.
        WindowTile();
    });
}

QThread *TMainForm::startShredder()
{
    auto *thread = new TShredderThread(ShredderIdle, shredderFolder());
    thread->start();
    // A start() that failed leaves the thread neither running nor finished. A thread that has
    // already run to its end still counts as started.
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread; // never ran: nothing will set the idle flag
        ShredderIdle = true;
        return nullptr;
    }
    return thread;
}

void TMainForm::stopShredder()
{
    if (ShredderWorker) {
        // The shredder thread is asked to stop through its own Terminate; any other thread gets
        // Qt's interruption request.
        if (auto *shredder = qobject_cast<TShredderThread *>(ShredderWorker))
            shredder->Terminate();
        else
            ShredderWorker->requestInterruption();
        // The thread sets ShredderIdle as its very last action.
        while (!ShredderIdle)
            QThread::msleep(10);
        // Setting the flag is not the same as returning from run(), so wait() makes sure the
        // thread has ended before it is deleted.
        ShredderWorker->wait();
        delete ShredderWorker;
        ShredderWorker = nullptr;
    }
    // Marked idle even when no worker existed, so the next ApplySettings may start one.
    ShredderIdle = true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show runs the start-up work; showing the window again after the tray or a
    // minimise does not.
    if (!m_shown) {
        m_shown = true;
        // Start-up work runs once the window is on screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TMainForm::FormShow()
{
    guarded(kModule, 238, [&] {
        Operation operation(this);
        // The saved position and the maximised state are applied before the splash appears.
        readFormState();
        logEvent(QStringLiteral("shown"));
        {
            // The splash is modal, so start-up goes on only once it closes. It is destroyed at the
            // closing brace, before the frame is activated.
            TSignOnForm splash(this);
            splash.exec();
        }
        // The frame had the focus before the splash took it.
        if (isVisible() && !isMinimized())
            activateWindow();
        TipTimer->start();
        // Arguments set on the window take the place of the process's own arguments; the process's
        // list drops the program name.
        QStringList args = m_argumentsSet ? m_arguments : QCoreApplication::arguments().mid(1);
        // Each argument that is not valid UTF-8 is reported on its own and never opened.
        for (const QByteArray &bytes : std::as_const(m_unreadableArguments))
            messageBox(this,
                       QStringLiteral("Kryzel cannot open \"%1\": its name is not valid UTF-8 text.\n"
                                      "Rename the file and open it again.")
                           .arg(describeNameBytes(bytes)),
                       QMessageBox::Warning);
        // With anything on the command line, the help window is not shown, and the reminder sound
        // plays once after all the arguments.
        if (!args.isEmpty() || !m_unreadableArguments.isEmpty()) {
            for (QString path : args) {
                ResolveLongPath(path);
                // Only arguments with one of the two archive extensions are opened; any other
                // argument is skipped without a word.
                if (!hasExtension(path, loadString(1003)) && !hasExtension(path, loadString(1004)))
                    continue;
                // An archive that is already open is brought forward instead of being opened a
                // second time.
                if (QMdiSubWindow *child = findChildForPath(path)) {
                    if (child->isMinimized())
                        child->showNormal();
                    m_mdi->setActiveSubWindow(child);
                    continue;
                }
                // An opener set on the window takes the place of the normal opening.
                if (m_archiveOpener)
                    m_archiveOpener(path);
                else
                    openCommandLineArchive(path);
            }
            PlaySoundResource(QStringLiteral("Reminder"));
        } else if (kryzel::settings().ShowHelpWindow) {
            HelpShowMe();
        }
    });
    // Set once the guarded block is over, whether or not the block ran to its end.
    m_startUpDone = true;
    logEvent(QStringLiteral("ready"));
}

QMdiSubWindow *TMainForm::findChildForPath(const QString &path) const
{
    // A path with no extension is compared as if it had the first archive extension, the same one
    // OpenArchiveWindow adds.
    QString completed = path;
    if (fileExtension(completed).isEmpty())
        completed += loadString(1003);
    const QString wanted = comparablePath(completed);
    // Both sides go through comparablePath. A window with no "archivePath" property, such as the
    // quick-help window, never matches.
    for (QMdiSubWindow *child : m_mdi->subWindowList()) {
        const QString childPath = child->property("archivePath").toString();
        if (!childPath.isEmpty() && comparablePath(childPath) == wanted)
            return child;
    }
    return nullptr;
}

void TMainForm::TipTimerFired()
{
    guarded(kModule, 1210, [&] {
        // A tip over a modal window could not be closed until that window is: the
        // timer keeps ticking until no modal window is open.
        if (QApplication::activeModalWidget())
            return;
        // Stopped before the tip is shown, so one firing shows exactly one tip.
        TipTimer->stop();
        TTipForm::showNextTip(this, IniPath);
        PlaySoundResource(QStringLiteral("Reminder"));
    });
}

bool TMainForm::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // The hint of the control or menu item under the mouse.
        guarded(kModule, 251, [&] { setPanelText(6, static_cast<QStatusTipEvent *>(event)->tip()); });
        // The event is consumed, so QMainWindow does not also show the tip as a status bar
        // message.
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::AppIdle()
{
    // Nothing runs during the exit sequence, nor while HideProgress holds the full bar on screen,
    // because that one-frame loop also goes idle.
    if (m_exitRunning || m_presentingBar)
        return;
    // The platform's message boxes run a loop of their own that never goes idle here:
    // the busy text and the bar stay behind them.
    if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        return;
    guarded(kModule, 306, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // A window of ours opened halfway through an operation: the busy state and
            // the bar give way while it is open and come back as they were when it
            // closes, whatever the window did with them meanwhile.
            if (!m_suspendedBy && (m_busy || m_progressShown)) {
                // Only the first modal window seen during an operation is remembered. Its filter
                // calls resumeBusy once that window hides or is destroyed.
                m_suspendedBy = modal;
                m_resumeBusy = m_busy;
                m_resumeProgress = m_progressShown;
                modal->installEventFilter(this);
            }
        } else {
            // Back in the main loop: whatever a long operation left on screen is cleared.
            m_busy = false;
            m_progressShown = false;
            if (m_suspendedBy) {
                m_suspendedBy->removeEventFilter(this);
                m_suspendedBy = nullptr;
            }
        }
        if (ProgressBar && ProgressBar->isVisible())
            ProgressBar->hide();
        // A leftover wait cursor clears panel 6 and every stacked override cursor. Without one,
        // panel 6 is cleared only if it still shows the busy text, so a hint text stays.
        if (QApplication::overrideCursor()) {
            setPanelText(6, QString());
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        } else if (m_panels[6] && m_panels[6]->text() == m_letters[0]) {
            setPanelText(6, QString());
        }
        const Settings &s = kryzel::settings();
        // The five letters are set on every idle pass; setPanelText skips the ones that did not
        // change.
        setPanelText(1, s.International ? m_letters[1] : m_letters[2]);
        setPanelText(2, !m_key.empty() ? m_letters[3] : QString());
        setPanelText(3, !KeyRingPassword.isEmpty() ? m_letters[4] : QString());
        setPanelText(4, s.Shredder ? m_letters[5] : QString());
        setPanelText(5, s.DeleteAfterUse ? m_letters[6] : QString());
        // Children are laid out again only when their number has changed since the last pass, for
        // example from 2 to 3 after an archive window opened.
        const int count = int(m_mdi->subWindowList().size());
        if (count != m_lastChildCount) {
            m_lastChildCount = count;
            WindowTile();
        }
    });
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Acts only on a change into the minimised state.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // How it was shown before: the tray gives it back that way.
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        // A minimise while already minimised keeps the state noted earlier.
        if (!(old & Qt::WindowMinimized))
            m_tray->noteMinimised(old.testFlag(Qt::WindowMaximized), normalGeometry());
        // Going to the tray waits until this state change has been handled.
        QTimer::singleShot(0, this, [this] { AppMinimize(); });
    }
}

void TMainForm::AppMinimize()
{
    guarded(kModule, 324, [&] { m_tray->minimise(); });
}

void TMainForm::AppRestore()
{
    guarded(kModule, 341, [&] {
        // Without the tray setting, a restore request does nothing here.
        if (!kryzel::settings().Tray)
            return;
        m_tray->leave();
        raise();
        activateWindow();
        WindowTray::raiseModal();
        // The layout is scheduled instead of run at once, because the area has not settled until
        // the window is back on screen.
        m_frame->scheduleLayout();
        logEvent(QStringLiteral("tray"), QStringLiteral("restored"));
    });
}

void TMainForm::MaximiseFromTray()
{
    guarded(kModule, 357, [&] {
        if (!kryzel::settings().Tray)
            return;
        m_tray->maximise();
        logEvent(QStringLiteral("tray"), QStringLiteral("maximised"));
    });
}

bool TMainForm::inTray() const
{
    return m_tray && m_tray->inTray();
}

void TMainForm::bringForward()
{
    logEvent(QStringLiteral("activated"));
    // A window in the tray leaves it; otherwise a minimised or hidden window is shown normally.
    if (inTray())
        m_tray->leave();
    else if (isMinimized() || isHidden())
        showNormal();
    raise();
    activateWindow();
    // A modal dialog of ours comes to the top too.
    WindowTray::raiseModal();
}

void TMainForm::closeUnattended()
{
    // m_unattended also keeps FormCloseQuery from showing its closing reminder.
    m_unattended = true;
    setUnattended();
    // A box or dialog already open waits for nobody either: each is cancelled, so the
    // work that asked it can finish and the exit sequence runs.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->isModal())
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    // While an operation runs, closeEvent only marks the close as pending, and the close happens
    // when the count of operations drops to zero.
    close();
}

void TMainForm::releaseKey()
{
    m_key.clear();   // zeroes the bytes
}

void TMainForm::setKey(const SecretBytes &key)
{
    // The old key goes first, so an empty argument leaves no key at all.
    releaseKey();
    if (!key.empty())
        m_key = key;
}

void TMainForm::FileClearKey()
{
    guarded(kModule, 814, [&] {
        PlaySoundEffect(Click);
        releaseKey();
    });
}

void TMainForm::FilePasswordClear()
{
    guarded(kModule, 827, [&] {
        PlaySoundEffect(Click);
        if (!KeyRingPassword.isEmpty())
            KeyRingPassword.clear();   // zeroes its own storage
    });
}

// ---- text transfer -------------------------------------------------------------

namespace {

// The transfer windows use the current key as it is at the moment of the transfer.
TransferHost transferHost(TMainForm *form)
{
    return TransferHost{[form]() -> const SecretBytes & { return form->KeyBytes(); },
                        [form] { form->BeginBusy(); }, [form] { form->EndBusy(); }};
}

void askToClearPassword(TMainForm *form)
{
    // Asked only when a password is set and the close is not unattended.
    if (form->KeyRingPassword.isEmpty() || form->closingUnattended())
        return;
    const QString question = QStringLiteral(
        "Your keyring access password is currently set. If you leave this work station unauthorised "
        "users could access your keys.\nDo you want to clear your password now?");
    if (messageBox(form, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        form->FilePasswordClear();
}

} // namespace

void TMainForm::FileTransferTo()
{
    // The key never outlives the command, not even after an exception.
    const auto keyGone = qScopeGuard([this] { releaseKey(); });
    guarded(kModule, 662, [&] {
        PlaySoundEffect(Click);
        // A declined key request ends the command; the guard still clears the key.
        if (!AskForKey(std::nullopt))
            return;
        Operation operation(this);
        TTransferToForm form(this, transferHost(this));
        // Only an accepted transfer leads to the password question, whereas FileTransferFrom asks
        // after any outcome.
        if (form.exec() == mrOk)
            askToClearPassword(this);
        // Releases the key inside the block as well, with the click sound. The guard repeats the
        // release for the paths that return or throw earlier.
        FileClearKey();
    });
}

void TMainForm::FileTransferFrom()
{
    const auto keyGone = qScopeGuard([this] { releaseKey(); });
    guarded(kModule, 688, [&] {
        PlaySoundEffect(Click);
        if (AskForKey(std::nullopt)) {
            Operation operation(this);
            TTransferFromForm form(this, transferHost(this));
            form.exec();
            askToClearPassword(this);
        }
        FileClearKey();
    });
}

void TMainForm::FileTransferWizard()
{
    const auto keyGone = qScopeGuard([this] { releaseKey(); });
    guarded(kModule, 714, [&] {
        PlaySoundEffect(Click);
        if (!AskForKey(std::nullopt))
            return;
        Operation operation(this);
        TTransferWizard wizard(this, transferHost(this));
        wizard.exec();
        askToClearPassword(this);
        FileClearKey();
    });
}

void TMainForm::WindowTile()
{
    // No click sound here, since this is called from code as well as from the menu.
    guarded(kModule, 863, [&] { m_frame->tile(); });
}

void TMainForm::WindowCascade()
{
    guarded(kModule, 852, [&] {
        PlaySoundEffect(Click);
        m_frame->cascade();
    });
}

void TMainForm::WindowArrangeIcons()
{
    guarded(kModule, 874, [&] {
        PlaySoundEffect(Click);
        m_frame->arrangeIcons();
    });
}

// Busy state and progress. Each dispatches the events already queued so the status bar
// is repainted before the caller goes on.

void TMainForm::BeginBusy()
{
    guarded(kModule, 1260, [&] {
        m_busy = true;
        setPanelText(6, m_letters[0]);
        processPending();
        // An override cursor that is already set is changed instead of stacked one level deeper.
        // EndBusy removes every level anyway.
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QApplication::setOverrideCursor(Qt::WaitCursor);
        processPending();
    });
}

void TMainForm::EndBusy()
{
    guarded(kModule, 1276, [&] {
        m_busy = false;
        setPanelText(6, QString());
        processPending();
        // Every stacked override cursor is removed, including those set by other code.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        processPending();
    });
}

void TMainForm::ShowProgress()
{
    guarded(kModule, 1290, [&] {
        m_progressShown = true;
        // A width of 76 keeps the bar inside the 80-px panel. Starting at 0 makes the first move
        // in SetProgress repaint at once.
        ProgressBar->setFixedWidth(76);
        ProgressBar->setValue(0);
        ProgressBar->show();
        processPending();
    });
}

void TMainForm::SetProgress(int percent)
{
    guarded(kModule, 1302, [&] {
        // The value is clamped to 0..100, so 130 shows as 100 and -5 shows as 0.
        const int value = qBound(0, percent, 100);
        const int before = ProgressBar->value();
        ProgressBar->setValue(value);
        // A bar hidden while a modal window had its turn comes back as long as progress is on.
        if (m_progressShown && !ProgressBar->isVisible())
            ProgressBar->show();
        // Each move shows, its first at once, then at most once in a frame of the screen:
        // on its own the bar repaints only once it has moved a chunk's width, which on a
        // long step leaves it standing for seconds.
        const QScreen *screen = ProgressBar->screen();
        // An unknown rate, or one of 1 Hz or less, counts as 60 Hz.
        const double rate = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
        // At 60 Hz there is at most one repaint every 16 ms (1000/60 cut to a whole number). A
        // move away from 0 always repaints.
        if (value != before && ProgressBar->isVisible()
            && (before == 0 || !m_barPainted.isValid() || m_barPainted.elapsed() >= qint64(1000.0 / rate))) {
            ProgressBar->repaint();
            m_barPainted.restart();
        }
        processPending();
    });
}

namespace {

// Puts the widget as it is now on the screen and leaves it there for one frame of the
// screen, the event loop running (user input waits; the loop's waiting is no idle time):
// what the next change of it paints does not replace it before it was seen.
void presentForAFrame(QWidget *widget)
{
    widget->repaint();
    QGuiApplication::sync();
    const QScreen *screen = widget->screen();
    const double rate = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    QEventLoop frame;
    // One frame rounded up and kept within 1..50 ms: 60 Hz gives 17 ms, 144 Hz gives 7 ms.
    QTimer::singleShot(qBound(1, int(std::ceil(1000.0 / rate)), 50), &frame, &QEventLoop::quit);
    frame.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void TMainForm::HideProgress()
{
    guarded(kModule, 1314, [&] {
        m_progressShown = false;
        // A step that ran to its end is seen full before the bar goes.
        if (ProgressBar->isVisible() && ProgressBar->value() == ProgressBar->maximum()) {
            // The flag keeps AppIdle from hiding the bar while the frame loop goes idle; the scope
            // guard clears it even if presenting throws.
            m_presentingBar = true;
            const auto presented = qScopeGuard([this] { m_presentingBar = false; });
            presentForAFrame(ProgressBar);
        }
        ProgressBar->hide();
        processPending();
    });
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The tool bar's events go to toolBarMoved. No event is consumed here; each one goes on to the
    // base filter.
    if (SpeedBar1 && watched == static_cast<QObject *>(SpeedBar1))
        toolBarMoved(event);
    // When the remembered modal window hides or is destroyed, the suspension ends once and the
    // saved busy state comes back.
    if (watched == m_suspendedBy && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
        watched->removeEventFilter(this);
        m_suspendedBy = nullptr;
        resumeBusy();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resumeBusy()
{
    guarded(kModule, 306, [&] {
        // Restores the state saved when the modal window appeared, whatever that window set
        // meanwhile.
        m_busy = m_resumeBusy;
        m_progressShown = m_resumeProgress;
        if (m_busy) {
            setPanelText(6, m_letters[0]);
            // Sets one wait cursor, and only if there is none already.
            if (!QApplication::overrideCursor())
                QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        if (m_progressShown && ProgressBar)
            ProgressBar->show();
    });
}

void TMainForm::NotifyCompleted()
{
    guarded(kModule, 1330, [&] {
        const Settings &s = kryzel::settings();
        if (s.Beep)
            PlaySoundEffect(Complete);
        if (s.MessageWindow)
            messageBox(this, loadString(1505), QMessageBox::Information);
    });
}

void TMainForm::beginOperation()
{
    // Counts operations, which may nest; closeEvent waits while the count is above zero.
    ++m_operations;
}

void TMainForm::endOperation()
{
    // When the last operation ends and a close was asked for meanwhile, the close comes through a
    // queued call after this one returns. The QPointer skips it if the window is gone by then.
    if (--m_operations == 0 && m_closePending) {
        m_closePending = false;
        QTimer::singleShot(0, this, [form = QPointer<TMainForm>(this)] {
            if (form)
                form->close();
        });
    }
}

void TMainForm::FileExit()
{
    guarded(kModule, 800, [&] {
        PlaySoundEffect(Click);
        close();
    });
}

void TMainForm::HelpIndex()
{
    guarded(kModule, 906, [&] {
        PlaySoundEffect(Click);
        HelpWindow::showHelp(0);
    });
}

// The support addresses are settings; an address that cannot be opened is reported.
void TMainForm::HelpEmail()
{
    guarded(kModule, 971, [&] {
        PlaySoundEffect(Click);
        const QString address = kryzel::settings().HelpEmail;
        openSupportLink(supportMailLink(address), address);
    });
}

void TMainForm::HelpWeb()
{
    guarded(kModule, 982, [&] {
        PlaySoundEffect(Click);
        const QString address = kryzel::settings().HelpWeb;
        openSupportLink(supportWebLink(address), address);
    });
}

void TMainForm::openSupportLink(const QUrl &url, const QString &address)
{
    // Neither case is a fault of the program: the user is told plainly which address
    // could not be opened.
    if (url.isEmpty()) {
        messageBox(this,
                   QStringLiteral("The support address \"%1\" in the settings file is not a usable address, "
                                  "so it was not opened.")
                       .arg(address.trimmed()),
                   QMessageBox::Information);
        return;
    }
    // The link is logged and handed to the opener in fully encoded form, so the log shows exactly
    // what the opener got.
    const QString shown = url.toString(QUrl::FullyEncoded);
    logEvent(QStringLiteral("open"), shown);
    // The opener is started and not waited on (without a desktop environment it ends
    // with the browser); the user is told when it ends without a program taking the address.
    QPointer<TMainForm> self(this);
    startDesktopOpener(shown, [self, shown](bool programTook) {
        // The callback can come after the window is gone; then, or when a program took the
        // address, nothing is shown.
        if (programTook || !self)
            return;
        messageBox(self,
                   QStringLiteral("No program could open the address \"%1\".\nSet up a web browser or an email "
                                  "program for this desktop, or open the address yourself.")
                       .arg(shown),
                   QMessageBox::Information);
    });
}

void TMainForm::HelpTips()
{
    guarded(kModule, 960, [&] {
        PlaySoundEffect(Click);
        // When a tip is already showing, the command throws instead of showing another.
        if (TTipForm::current())
            throw std::runtime_error("Tip already showing.");
        TTipForm::showNextTip(this, IniPath, true);
    });
}

void TMainForm::HelpShowMe()
{
    guarded(kModule, 936, [&] {
        PlaySoundEffect(Click);
        // Only one quick-help window: if it is open, the child whose caption is the quick-help
        // title is brought forward instead.
        if (QuickHelpOpen) {
            for (QMdiSubWindow *child : m_mdi->subWindowList()) {
                if (child->windowTitle() != loadString(1018))
                    continue;
                if (child->isMinimized())
                    child->showNormal();
                m_mdi->setActiveSubWindow(child);
                break;
            }
            return;
        }
        // The form is not kept here; WindowTile then lays out the children.
        new TShowMeForm(this);
        WindowTile();
    });
}

void TMainForm::HelpAbout()
{
    guarded(kModule, 948, [&] {
        PlaySoundEffect(Click);
        TAboutForm about(this);
        about.exec();
    });
}

void TMainForm::FileMasterWizard()
{
    guarded(kModule, 493, [&] {
        PlaySoundEffect(Click);
        TWizardMaster master(this);
        // The result code picks the wizard from m_masterWizards. A code with no entry, such as a
        // cancel, runs nothing.
        const int result = master.exec();
        // The chosen wizard runs while the chooser still exists.
        const auto command = m_masterWizards.find(result);
        if (command != m_masterWizards.end() && command->second)
            command->second();
    });
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close that follows the finished exit sequence is accepted at once.
    if (m_exitDone) {
        event->accept();
        return;
    }
    // During an operation the close waits and is marked pending. During the exit sequence itself,
    // a further close request is simply dropped.
    if (m_operations > 0 || m_exitRunning) {
        // Closing waits for the running operation to end.
        m_closePending = m_operations > 0;
        event->ignore();
        return;
    }
    // FormCloseQuery runs to its end before the event is accepted; exitFinished runs later, from
    // the event loop.
    FormCloseQuery();
    event->accept();
    QTimer::singleShot(0, this, &TMainForm::exitFinished);
}

void TMainForm::FormCloseQuery()
{
    m_exitRunning = true;
    guarded(kModule, 449, [&] {
        HelpWindow::quitHelp();
        TTipForm::closeTip();
    });
    // Close the child windows, the last first; each writes itself back as it closes.
    guarded(kModule, 380, [&] {
        // The list is read afresh on each pass, since closing changes it. Each pass either closes
        // the last child or takes it out of the area, so the loop ends.
        for (;;) {
            const QList<QMdiSubWindow *> children = m_mdi->subWindowList(QMdiArea::CreationOrder);
            if (children.isEmpty())
                break;
            QMdiSubWindow *last = children.last();
            const bool closed = last->close();
            // Events and deferred deletions are dispatched so the closed window has left
            // subWindowList before the check and the next pass.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!closed && m_mdi->subWindowList().contains(last)) {
                // A window that refuses to close is taken out of the frame; it stays
                // alive (with its data) until the process ends.
                m_mdi->removeSubWindow(last);
                last->hide();
            }
        }
    });
    guarded(kModule, 415, [&] {
        IniFile ini(IniPath);
        ini.load();
        writeSettings(ini, kryzel::settings());
        // The window-list section is removed from the file on every exit.
        ini.removeSection(QStringLiteral("TMainForm.MRU"));
        if (!ini.save())
            reportSettingsNotSaved();
    });
    guarded(kModule, 430, [&] {
        // The shredder stops before the temporary files are wiped.
        if (!ShredderIdle)
            stopShredder();
    });
    guarded(kModule, 439, [&] {
        WipeTempFiles();
        WipeTempLeftovers();
    });
    guarded(kModule, 449, [&] {
        if (!m_unattended)
            messageBox(this,
                   QStringLiteral("Your system can allow unauthorised users to delete your archives.\r\n"
                                  "Ensure you have a back up copy of your important files.")
                       .replace(QLatin1String("\r\n"), QLatin1String("\n")),
                   QMessageBox::Information);
        writeFormState();
    });
    // m_exitDone makes the close that follows accept at once.
    m_exitRunning = false;
    m_exitDone = true;
}

void TMainForm::readFormState()
{
    IniFile ini(IniPath);
    if (!ini.load())
        return;
    const QString section = loadString(1600);
    const QString norm = ini.readString(section, QStringLiteral("NormPos"), QString());
    const QStringList parts = norm.split(QLatin1Char(','));
    if (parts.size() == 4) {
        const int x = leadingInteger(parts[0]), y = leadingInteger(parts[1]);
        const int w = leadingInteger(parts[2]), h = leadingInteger(parts[3]);
        // Position and size are applied only for a size between 200x150 and 10000x10000.
        // "10,10,100,100" keeps the current geometry, but the window is still brought onto a
        // screen.
        if (w >= 200 && h >= 150 && w <= 10000 && h <= 10000)
            setGeometry(x, y, w, h);
        // A place off every screen (or on a monitor that has gone) comes onto one.
        keepInsideAvailableArea(this);
    }
    // 3 is what writeFormState stores for a maximised window. Any other value, or a missing one
    // (read as 1), leaves the window normal.
    if (ini.readInteger(section, QStringLiteral("ShowCmd"), 1) == 3)
        showMaximized();
    readBarState(ini, section);
}

void TMainForm::writeFormState()
{
    IniFile ini(IniPath);
    ini.load();
    const QString section = loadString(1600);
    // The normal geometry when it is valid, so a maximised window stores the size it goes back to.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    ini.writeString(section, QStringLiteral("NormPos"),
                    QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    ini.writeInteger(section, QStringLiteral("ShowCmd"), isMaximized() ? 3 : 1);
    ini.writeInteger(section, QStringLiteral("Visible"), 1);
    writeBarState(ini, section);
    if (!ini.save())
        reportSettingsNotSaved();
}

void TMainForm::reportSettingsNotSaved()
{
    logEvent(QStringLiteral("settings-not-saved"), IniPath);
    // Once per exit: the settings and the window state share the file.
    if (m_settingsNotSavedShown)
        return;
    m_settingsNotSavedShown = true;
    showMessage(msg::WriteFile);
}

// ---- key requests and archive windows ----------------------------------------------

namespace {

// The extension of an archive path: from the last "." to the end, unless a "/" follows.
QString archiveExtension(const QString &path)
{
    // "/a/b.kzd" gives ".kzd"; "/a.b/c" gives an empty string, because a "/" follows the dot.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return QString();
    return path.mid(dot);
}

} // namespace

bool TMainForm::AskForKey(const std::optional<QString> &archiveName)
{
    bool held = false;
    guarded(kModule, 1065, [&] {
        // The key is cleared before the dialog, so the result is true only if the dialog set a new
        // one.
        releaseKey();
        TKeyForm form(this, archiveName);
        form.exec();
        held = !m_key.empty();
    });
    return held;
}

TArchiveForm *TMainForm::OpenArchiveWindow(QString &path, bool keyAlreadySet)
{
    TArchiveForm *form = nullptr;
    guarded(kModule, 1085, [&] {
        // A path with no extension gets the first archive extension. The caller's string changes
        // too, since the path is passed by reference.
        if (archiveExtension(path).isEmpty())
            path += loadString(1003);
        // The window gets the path made absolute and cleaned, for example "x/../a.kzd" becomes
        // "<current folder>/a.kzd".
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (hasExtension(path, loadString(1003))) {
            // With keyAlreadySet, no dialog opens and m_key is used as it is; a declined key
            // request opens nothing.
            if (!keyAlreadySet && !AskForKey(path))
                return;
            form = new TArchiveForm(this, absolute, m_key);
            WindowTile();
        } else if (hasExtension(path, loadString(1004))) {
            // An archive with the second extension opens without a key.
            form = new TArchiveForm(this, absolute);
            WindowTile();
        } else {
            // Any other extension is reported, and the result stays null.
            showMessage(msg::WrongExtension);
        }
    });
    return form;
}

void TMainForm::openCommandLineArchive(const QString &path)
{
    // A copy, because OpenArchiveWindow can append an extension to the string it is given.
    QString text = path;
    OpenArchiveWindow(text, false);
}

void TMainForm::FileArchive()
{
    guarded(kModule, 555, [&] {
        PlaySoundEffect(Click);
        // Starts in the folder of the last file chosen, or in the home folder. The stored path is
        // cleared before the dialog, so after a cancel the next dialog starts from home.
        const QString folder = m_archiveFolderPath.isEmpty()
            ? QDir::homePath()
            : QDir::cleanPath(QFileInfo(m_archiveFolderPath).absolutePath());
        m_archiveFolderPath.clear();
        const QString caption = QStringLiteral("Create or open archive(s)...");
        const QString filter = QStringLiteral("Kryzel & Zip archives (*.kzd *.zip)");
        const QStringList paths = fileChooser().openOrNewFiles(this, caption, folder, filter);
        if (paths.isEmpty())
            return;
        m_archiveFolderPath = paths.first();
        Operation operation(this);
        BeginBusy();
        ShowProgress();
        bool opened = false;
        const int n = int(paths.size());
        for (int i = 0; i < n; ++i) {
            SetProgress(progressPercent(i, n));
            QString path = QDir::cleanPath(QFileInfo(paths[i]).absoluteFilePath());
            // An archive that is already open is brought forward and does not count as opened.
            if (QMdiSubWindow *child = findChildForPath(path)) {
                if (child->isMinimized())
                    child->showNormal();
                m_mdi->setActiveSubWindow(child);
                continue;
            }
            // Each archive's opening moves the bar through its part.
            const ProgressPhase part(double(i) / double(n), 1.0 / double(n));
            // A QPointer, because the window can close again while it is opening.
            QPointer<TArchiveForm> window = OpenArchiveWindow(path, false);
            if (window && window->isOpen())
                opened = true;
        }
        HideProgress();
        EndBusy();
        // The completion notice comes only if at least one newly opened archive is open.
        if (opened)
            NotifyCompleted();
    });
}

void TMainForm::FileHiding()
{
    guarded(kModule, 841, [&] {
        const QStringList chosen = fileChooser().openFiles(this, QStringLiteral("Select Word or Excel file..."),
                                                           QDir::homePath(),
                                                           QStringLiteral("Word or Excel files (*.doc *.xls)"), false);
        if (chosen.isEmpty())
            return;
        THideWizard wizard(this, chosen.first());
        wizard.exec();
    });
}

void TMainForm::FileArchiveWizard()
{
    guarded(kModule, 635, [&] {
        PlaySoundEffect(Click);
        TArchiveWizard wizard(this);
        if (wizard.exec() == mrOk) {
            Operation operation(this);
            QString name = wizard.archiveName();
            const QStringList files = wizard.files();
            QPointer<TArchiveForm> target;
            bool opened = false;
            // An archive that is already open receives the files instead of being opened again.
            if (QMdiSubWindow *child = findChildForPath(name)) {
                if (child->isMinimized())
                    child->showNormal();
                m_mdi->setActiveSubWindow(child);
                target = qobject_cast<TArchiveForm *>(child->widget());
            } else {
                // The wizard has set the key of an encrypted archive on its key page.
                target = OpenArchiveWindow(name, true);
                // Only a newly opened window counts toward the completion notice.
                opened = !target.isNull();
            }
            if (target && target->isOpen()) {
                if (!files.isEmpty()) {
                    BeginBusy();
                    ShowProgress();
                    // One change for the lot; a file gone since it was listed is skipped
                    // without a word.
                    QStringList present;
                    for (const QString &file : files) {
                        if (FileIsPresent(file))
                            present.append(file);
                    }
                    (void)target->AddFiles(present);
                }
                // Checked again, because adding the files may have closed the window.
                if (target && target->isOpen()) {
                    target->Relist();
                    target->UpdateMenuItems();
                }
            }
            if (opened)
                NotifyCompleted();
        }
        // Runs on every path out of the block above, including those where neither the busy state
        // nor the bar was started.
        HideProgress();
        EndBusy();
    });
}

void TMainForm::FileWipe()
{
    guarded(kModule, 726, [&] {
        PlaySoundEffect(Click);
        TWipeForm form(this);
        form.exec();
    });
}

void TMainForm::FileWipeWizard()
{
    guarded(kModule, 751, [&] {
        PlaySoundEffect(Click);
        TWipeWizard wizard(this);
        if (wizard.exec() != QDialog::Accepted)
            return;
        const QStringList paths = wizard.entries();
        const int wiped = wipeWithProgress(paths, false);
        // Logs how many of the chosen entries were wiped, for example "wiped 3 of 4".
        logEvent(QStringLiteral("wipe-wizard"), QStringLiteral("wiped %1 of %2").arg(wiped).arg(paths.size()));
    });
}

void TMainForm::AddFileToArchive()
{
    // These commands act on the active archive window only; with none, they do nothing.
    if (TArchiveForm *form = activeArchiveWindow())
        form->AddClicked();
}

void TMainForm::ExtractFromArchive()
{
    if (TArchiveForm *form = activeArchiveWindow())
        form->ExtractClicked();
}

void TMainForm::ExtractOpenFromArchive()
{
    if (TArchiveForm *form = activeArchiveWindow())
        form->ExtractAndOpen();
}

void TMainForm::DeleteFromArchive()
{
    if (TArchiveForm *form = activeArchiveWindow())
        form->DeleteClicked();
}

TArchiveForm *TMainForm::activeArchiveWindow() const
{
    // The QPointer gives null once the form is destroyed.
    return m_activeArchive.data();
}

void TMainForm::childActivated(QMdiSubWindow *window)
{
    // Focus leaving the frame (a dialog, another program) changes nothing.
    if (!window)
        return;
    ArchiveFrame::dropChildShortcuts(window);
    auto *form = qobject_cast<TArchiveForm *>(window->widget());
    // A form whose archive is not open counts as no active archive, so its menu is not shown.
    setActiveArchive(form && form->isOpen() ? form : nullptr);
}

void TMainForm::setActiveArchive(TArchiveForm *form)
{
    // The same form again changes nothing, which keeps its menu from being removed and added back.
    if (m_activeArchive.data() == form)
        return;
    if (TArchiveForm *old = m_activeArchive.data()) {
        // Cleared before deactivation, so anything FormDeactivate reaches finds no active archive.
        m_activeArchive = nullptr;
        menuBar()->removeAction(old->archiveMenu()->menuAction());
        old->FormDeactivate();
    }
    m_activeArchive = form;
    if (form) {
        // The window's "&Archive" menu stands right after "&File".
        const QList<QAction *> top = menuBar()->actions();
        const qsizetype file = top.indexOf(File1->menuAction());
        // The menu goes before whatever follows File. If File is missing or last, the null
        // position appends the menu at the end.
        QAction *before = file >= 0 && file + 1 < top.size() ? top[file + 1] : nullptr;
        menuBar()->insertMenu(before, form->archiveMenu());
        form->FormActivate();
    }
}

void TMainForm::archiveWindowOpened(TArchiveForm *form)
{
    // Becomes the active archive only if its window is the active subwindow.
    if (form && form->subWindow() && m_mdi->activeSubWindow() == form->subWindow())
        setActiveArchive(form);
}

void TMainForm::archiveWindowClosing(TArchiveForm *form)
{
    if (m_activeArchive.data() == form)
        setActiveArchive(nullptr);
}

// ---- the window list ----------------------------------------------------------------

void TMainForm::MRUAdd(const QString &text)
{
    // Any earlier copy is removed, the text goes first, and the list is cut to
    // MaxWindowListEntries.
    m_mru.removeAll(text);
    m_mru.prepend(text);
    while (m_mru.size() > MaxWindowListEntries)
        m_mru.removeLast();
    rebuildWindowList();
}

void TMainForm::MRURemove(const QString &text)
{
    if (m_mru.removeAll(text) > 0)
        rebuildWindowList();
}

void TMainForm::rebuildWindowList()
{
    for (QAction *a : m_windowListItems) {
        Window1->removeAction(a);
        a->deleteLater();
    }
    m_windowListItems.clear();
    m_windowListSeparator->setVisible(!m_mru.isEmpty());
    for (int i = 0; i < m_mru.size(); ++i) {
        // The third entry "A&B" becomes "&3 A&&B": ampersands are doubled so they show, and only
        // the first nine entries get a digit as their shortcut. The tenth reads "10 name".
        QString caption = QString::number(i + 1) + QLatin1Char(' ') + m_mru[i];
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        if (i < 9)
            caption.prepend(QLatin1Char('&'));
        // Captures the position, not the text, so the item opens whatever is at that position when
        // it is triggered; WindowMRU checks the range.
        QAction *item = Window1->addAction(caption, this, [this, i] { WindowMRU(i); });
        item->setObjectName(QStringLiteral("WindowListItem%1").arg(i));
        m_windowListItems.append(item);
    }
}

void TMainForm::WindowMRU(int index)
{
    if (index < 0 || index >= m_mru.size())
        return;
    const QString wanted = comparablePath(m_mru[index]);
    // The first matching window in creation order is the one brought forward.
    for (QMdiSubWindow *child : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        const QString path = child->property("archivePath").toString();
        // A window without an archive (the quick-help window) goes by its caption.
        if (path.isEmpty() ? child->windowTitle() != m_mru[index] : comparablePath(path) != wanted)
            continue;
        if (child->isMinimized())
            child->showNormal();
        m_mdi->setActiveSubWindow(child);
        return;
    }
}

} // namespace kryzel
