/*
 * Gathers the files the two wipe windows list, wipes them with the main window's progress bar, and
 * builds the Wipe Files dialog on top of those helpers. Each list item shows the path as added and
 * keeps, under kCanonicalRole, the identity that wipeIdentity computes; duplicates are compared by
 * that identity. wipeWithProgress wipes a copied list one file at a time. It hands WipeFile a stop
 * function that lets window events through and ends the wipe once the main window asks to close.
 * TWipeForm sets m_wiping for the length of a wipe, and while it is set its handlers return at
 * once and reject and close are refused, since the events let through during the wipe can still
 * reach them.
 */
#include "wipe/WipeFormWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "widgets/BusyHost.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "platform/Files.h"
#include "widgets/SoundEffect.h"
#include "wipe/Wipe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <optional>

#include <sys/stat.h>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("WipeFormWindow");
constexpr qint64 kEventInterval = 50; // ms between looks at the window's events during a wipe
// Item data role under which each entry's wipeIdentity is stored; the item's text stays the path
// as listed, and that text is what gets wiped.
constexpr int kCanonicalRole = Qt::UserRole + 1;
constexpr int kDialogHelpContext = 1000000832;

// Uses lstat so that the entry itself is looked at: a link counts as present even when what it
// names is gone, and it is gone only once the link itself was removed.
bool isGone(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

// The entry as the wipe will treat it: the folder resolved, the name itself not, since
// wiping a link removes only the link and leaves the file it names for its own entry.
QString wipeIdentity(const QString &path)
{
    const QFileInfo info(path);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // When the folder cannot be resolved (for instance it no longer exists), the plain absolute
    // folder stands in, so the identity is never empty.
    if (folder.isEmpty())
        folder = info.absolutePath();
    // cleanPath also removes the doubled slash that the root folder gives: folder "/" and name "a"
    // make "//a", which becomes "/a".
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

} // namespace

bool addToWipeList(QListWidget *list, const QString &path)
{
    QString full = path;
    ResolveLongPath(full);
    bool added = false;
    // An empty or missing path is not listed, yet the first row is still selected below.
    if (!full.isEmpty() && FileIsPresent(full)) {
        const QString canonical = wipeIdentity(full);
        bool listed = false;
        // Linear scan over the items that stops at the first entry whose stored identity matches.
        for (int i = 0; i < list->count() && !listed; ++i)
            listed = list->item(i)->data(kCanonicalRole).toString() == canonical;
        if (!listed) {
            auto *item = new QListWidgetItem(full, list);
            item->setData(kCanonicalRole, canonical);
            added = true;
        }
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    return added;
}

bool removeFromWipeList(QWidget *parent, QListWidget *list)
{
    QListWidgetItem *selected = list->currentItem();
    if (!selected)
        return false;
    // The question puts the entry's shown text between two resource strings.
    const QString question = loadString(1400) + selected->text() + loadString(1401);
    if (messageBox(parent, question, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // Deleting a QListWidgetItem takes it out of its list, so count() below already reflects the
    // removal.
    delete selected;
    if (list->count() > 0)
        list->setCurrentRow(0);
    return true;
}

QStringList wipeListEntries(const QListWidget *list)
{
    QStringList paths;
    // The shown texts are returned, not the identities, so the wipe works on the paths as they
    // were listed.
    for (int i = 0; i < list->count(); ++i)
        paths.append(list->item(i)->text());
    return paths;
}

QString wipeAddFolder(const QStringList &history)
{
    if (history.isEmpty())
        return QDir::homePath();
    // addFromFileChooser keeps at most one entry here, so the last entry is also the first chosen
    // file; "/data/a.txt" opens "/data".
    return QFileInfo(history.last()).absolutePath();
}

void addFromFileChooser(QWidget *parent, QListWidget *list, QStringList &history)
{
    if (busyHost())
        busyHost()->BeginBusy();
    const QString folder = wipeAddFolder(history);
    // Emptied before the chooser shows, so a cancelled Add leaves no history. For example, choose
    // "/data/a.txt"; the next Add opens "/data" and is cancelled; the third Add then opens the
    // home folder.
    history.clear();
    const QStringList chosen = fileChooser().openFiles(parent, QStringLiteral("Select file(s) to be wiped..."),
                                                       folder, QStringLiteral("All files (*)"), true);
    if (!chosen.isEmpty()) {
        history.append(chosen.first());
        for (const QString &path : chosen) {
            // A name the chooser could only show with replacement characters is not
            // the file's name, so no file is found by it.
            if (!addToWipeList(list, path) && path.contains(QChar::ReplacementCharacter) && !pathExists(path))
                reportUnlistableName(parent, path);
        }
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    if (busyHost())
        busyHost()->EndBusy();
}

int wipeWithProgress(const QStringList &paths, bool shredWhateverSound)
{
    BusyHost *main = busyHost();
    // Engaged only when there is a main host; it is destroyed when the function returns, on every
    // path out.
    std::optional<BusyHost::Operation> operation;
    if (main) {
        operation.emplace(main);
        main->BeginBusy();
        main->ShowProgress();
    }
    // Between passes the window stays alive, and a close of the main window (the exit,
    // a termination signal) stops the wipe instead of waiting for every pass.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Without a main host this is always false, so such a wipe is never stopped early.
    const auto closing = [main] { return main && main->closeRequested(); };
    // Called by WipeFile between passes and writes; events are let through at most once per
    // kEventInterval. Asked at 20, 40 and 60 ms, it processes events only at the 60 ms call and
    // restarts the count there.
    const WipeStop stop = [&] {
        if (sinceEvents.elapsed() >= kEventInterval) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return closing();
    };
    int wiped = 0;
    QStringList links;
    QStringList kept;
    const int n = int(paths.size());
    for (int i = 0; i < n; ++i) {
        // Checked before each file: once a close is asked, this path and every later one are
        // reported as kept and not wiped.
        if (closing()) {
            kept += paths.mid(i);
            break;
        }
        if (main)
            main->SetProgress(BusyHost::progressPercent(i, n));
        // The routine shows its own failures; whether the file is gone is what counts.
        const QByteArray native = QFile::encodeName(paths[i]);
        // The entry is examined before the wipe because a wiped link no longer exists, so whether
        // it was a link, and the name it held, can only be read now.
        struct stat st;
        const bool wasThere = ::lstat(native.constData(), &st) == 0;
        const bool link = wasThere && S_ISLNK(st.st_mode);
        const QString target = link ? QFileInfo(paths[i]).symLinkTarget() : QString();
        // The result is not used: WipeFile also returns false when stopped, and the counts depend
        // only on whether the entry is gone.
        static_cast<void>(WipeFile(native, stop));
        // A path that was missing before the wipe counts nowhere. One still present is listed as
        // kept only when a close stopped it; otherwise the wipe routine has already shown its
        // failure.
        if (wasThere && isGone(paths[i])) {
            if (link)
                links.append(paths[i] + QStringLiteral(" -> ") + target);
            else
                ++wiped;
        } else if (wasThere && closing()) {
            kept.append(paths[i]);
        }
        // Events also run after each file, and the timer restarts so that the stop function's next
        // interval counts from here.
        QCoreApplication::processEvents();
        sinceEvents.restart();
    }
    if (shredWhateverSound)
        PlaySoundResource(soundName(Shred));
    else
        PlaySoundEffect(Shred);
    if (main) {
        main->HideProgress();
        main->EndBusy();
    }
    // Messages sit over the active modal window, else over the main window.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent && main)
        parent = main->hostWidget();
    if (!links.isEmpty())
        messageBox(parent,
                   QStringLiteral("A link is not the file it names: only the link was removed. The file it names "
                                  "was not wiped:\n")
                       + links.join(QLatin1Char('\n')),
                   QMessageBox::Information);
    if (!kept.isEmpty())
        messageBox(parent,
                   QStringLiteral("The wipe was stopped because Kryzel is closing. These files were not wiped:\n")
                       + kept.join(QLatin1Char('\n')),
                   QMessageBox::Information);
    // Links are not counted in wiped, so a run that only removed links brings no completion
    // notice.
    if (main && wiped > 0)
        main->NotifyCompleted();
    return wiped;
}

TWipeForm::TWipeForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                         | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("WipeForm"));
    setWindowTitle(QStringLiteral("Wipe Files"));
    // Fixed layout by coordinates: the width 385 is the 262 to the left of the button column, the
    // column's 115 and an 8 margin, and the resize below keeps that sum.
    setFixedSize(385, 241);
    setHelpContext(this, kDialogHelpContext);

    Box1 = new QGroupBox(QStringLiteral("Files to be wiped:"), this);
    Box1->setObjectName(QStringLiteral("Box1"));
    Box1->setGeometry(8, 6, 246, 227);
    ListBox = new QListWidget(Box1);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setGeometry(8, 20, 230, 199);
    ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    setHelpContext(ListBox, 1000001680);

    AddButton = makeButton(this, QStringLiteral("AddButton"), QStringLiteral("&Add to list..."),
                           QRect(262, 12, 115, 25), 1000001696);
    RemoveButton = makeButton(this, QStringLiteral("RemoveButton"), QStringLiteral("&Remove from list..."),
                              QRect(262, 42, 115, 25), 1000001712);
    OKButton = makeButton(this, QStringLiteral("OKButton"), QStringLiteral("OK"), QRect(262, 84, 115, 25),
                          OKHelpContext);
    OKButton->setDefault(true);
    CancelButton = makeButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(262, 114, 115, 25), CancelHelpContext);
    HelpButton = makeButton(this, QStringLiteral("HelpButton"), QStringLiteral("&Help"), QRect(262, 144, 115, 25),
                            HelpHelpContext);
    AnimatedImage1 = new KeyAnimation(this, 9, 166);
    AnimatedImage1->setPicture(QStringLiteral("wipe"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(296, 180, 48, 48);
    // The button column as wide as its longest caption needs; the window grows with it.
    int column = 115;
    for (QPushButton *b : {AddButton, RemoveButton, OKButton, CancelButton, HelpButton})
        column = qMax(column, b->sizeHint().width());
    if (column > 115) {
        for (QPushButton *b : {AddButton, RemoveButton, OKButton, CancelButton, HelpButton})
            b->resize(column, b->height());
        // Centres the 48-wide animation in the widened column: a column of 131 puts it at x = 262
        // + 41 = 303.
        AnimatedImage1->move(262 + (column - 48) / 2, AnimatedImage1->y());
        setFixedSize(262 + column + 8, 241);
    }

    OperationPopup = new QMenu(this);
    OperationPopup->setObjectName(QStringLiteral("OperationPopup"));
    Add1 = OperationPopup->addAction(QStringLiteral("Add"), this, &TWipeForm::AddButtonClicked);
    Add1->setObjectName(QStringLiteral("Add1"));
    Add1->setStatusTip(QStringLiteral("Add files to list..."));
    Remove1 = OperationPopup->addAction(QStringLiteral("Remove"), this, &TWipeForm::RemoveButtonClicked);
    Remove1->setObjectName(QStringLiteral("Remove1"));
    Remove1->setStatusTip(QStringLiteral("Remove files from list..."));
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { OperationPopup->popup(ListBox->viewport()->mapToGlobal(at)); });

    // No drop target: the whole window takes dropped files.
    DropFile1 = new TDropFile(this);
    DropFile1->setObjectName(QStringLiteral("DropFile1"));
    connect(DropFile1, &TDropFile::OnDropFile, this, &TWipeForm::ExplorerDroppedFile);
    connect(DropFile1, &TDropFile::OnDropUnnamedFile, this, &TWipeForm::ExplorerDroppedUnnamedFile);

    connect(AddButton, &QPushButton::clicked, this, &TWipeForm::AddButtonClicked);
    connect(RemoveButton, &QPushButton::clicked, this, &TWipeForm::RemoveButtonClicked);
    connect(OKButton, &QPushButton::clicked, this, &TWipeForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TWipeForm::CancelButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TWipeForm::HelpButtonClick);
}

TWipeForm::~TWipeForm() = default;

void TWipeForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system (such as a restore after minimising), so
    // centring and FormShow happen only on the program's own show.
    if (!event->spontaneous()) {
        centreOnScreen(this);
        FormShow();
    }
}

void TWipeForm::FormShow()
{
    guarded(kModule, 69, [&] { UpdateButtons(); });
}

void TWipeForm::UpdateButtons()
{
    // OK and Remove need at least one entry; Add stays enabled.
    const bool any = ListBox->count() > 0;
    OKButton->setEnabled(any);
    RemoveButton->setEnabled(any);
    Remove1->setEnabled(any);
}

void TWipeForm::setControlsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(ListBox), static_cast<QWidget *>(AddButton),
                       static_cast<QWidget *>(RemoveButton), static_cast<QWidget *>(OKButton),
                       static_cast<QWidget *>(CancelButton), static_cast<QWidget *>(HelpButton)})
        w->setEnabled(enabled);
    Add1->setEnabled(enabled);
    Remove1->setEnabled(enabled);
    DropFile1->SetEnabled(enabled);
    // The loop above also enabled OK and Remove; UpdateButtons turns them off again when the list
    // is empty.
    if (enabled)
        UpdateButtons();
}

QString TWipeForm::nextAddFolder() const
{
    return wipeAddFolder(m_history);
}

void TWipeForm::AddButtonClicked()
{
    // The check matters because the wipe lets events through, so a click or a drop can arrive
    // while files are being wiped.
    if (m_wiping)
        return;
    guarded(kModule, 149, [&] {
        PlaySoundEffect(Click);
        addFromFileChooser(this, ListBox, m_history);
        UpdateButtons();
    });
}

void TWipeForm::RemoveButtonClicked()
{
    if (m_wiping)
        return;
    guarded(kModule, 182, [&] {
        PlaySoundEffect(Click);
        if (removeFromWipeList(this, ListBox))
            UpdateButtons();
    });
}

void TWipeForm::ExplorerDroppedFile(TDropFile *, const QString &fileWithPath, const QString &, const QString &)
{
    if (m_wiping)
        return;
    guarded(kModule, 219, [&] {
        if (busyHost())
            busyHost()->BeginBusy();
        addToWipeList(ListBox, fileWithPath);
        UpdateButtons();
        if (busyHost())
            busyHost()->EndBusy();
    });
}

void TWipeForm::ExplorerDroppedUnnamedFile(TDropFile *, const QByteArray &nativePath, const QString &)
{
    if (m_wiping)
        return;
    // A dropped entry with no usable name is only reported, never listed.
    guarded(kModule, 219, [&] { reportUnlistableName(this, nativePath); });
}

void TWipeForm::OKButtonClick()
{
    if (m_wiping)
        return;
    guarded(kModule, 97, [&] {
        PlaySoundEffect(Click);
        // The list is walked from a copy; nothing here can change or close meanwhile.
        const QStringList paths = entries();
        if (!paths.isEmpty()) {
            // Set before the wipe lets any event through, so handlers that run meanwhile return at
            // once.
            m_wiping = true;
            setControlsEnabled(false);
            const int wiped = wipeWithProgress(paths, true);
            logEvent(QStringLiteral("wipe-dialog"),
                     QStringLiteral("wiped %1 of %2").arg(wiped).arg(paths.size()));
        }
    });
    // Cleared outside the guarded block; the dialog is accepted after every OK, whether or not
    // anything was listed or wiped.
    m_wiping = false;
    setControlsEnabled(true);
    done(QDialog::Accepted);
}

void TWipeForm::CancelButtonClick()
{
    PlaySoundEffect(Click);
    reject();
}

void TWipeForm::reject()
{
    // Escape reaches reject as well, so refusing here keeps the dialog open until the wipe ends.
    if (m_wiping)
        return;
    logEvent(QStringLiteral("wipe-dialog"), QStringLiteral("cancelled"));
    QDialog::reject();
}

void TWipeForm::closeEvent(QCloseEvent *event)
{
    if (m_wiping) {
        // Ignoring the event keeps the window open while the wipe runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TWipeForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kDialogHelpContext);
}

} // namespace kryzel
