/*
 * A six-page dialog gathers an archive type, an archive path, a key and a list of files to add,
 * and enables Next or Finish only once the current page's data is valid. The chosen type drives
 * the rest. Zip skips the key page in both directions, picks the browse filter, history and
 * required extension, and may leave the file list empty. CheckButtons, the base dialog's per-page
 * hook, sets button states and focus. The buttons, the pop-up menu and drag-and-drop all add
 * through addPath, which keeps missing files, the archive itself, duplicates and same-name files
 * off the list. The opener reads the outcome through archiveName(), files() and type().
 */
#include "archive/ArchiveWizardWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "widgets/BusyHost.h"
#include "widgets/KeyHost.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/PathLabel.h"
#include "platform/Files.h"
#include "widgets/SoundEffect.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("ArchiveWizardWindow");
constexpr int kHelpTopic = 1000000560;

// Brackets a handler's work with the main window's busy state.
class Busy
{
public:
    Busy()
    {
        // The host is checked in both places, so the wizard also works with no busy host, for
        // example outside the main window.
        if (busyHost())
            busyHost()->BeginBusy();
    }
    ~Busy()
    {
        if (busyHost())
            busyHost()->EndBusy();
    }
    // Copying is deleted so that each BeginBusy is matched by exactly one EndBusy, from the single
    // object's destructor.
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

// The folder a history list starts the next dialog in; home without history.
QString startFolder(const QStringList &history)
{
    // Only the last entry counts: with history ["/a/b/x.kzd"] the next dialog opens in "/a/b".
    if (history.isEmpty())
        return QDir::homePath();
    return QFileInfo(history.last()).absolutePath();
}

QString canonical(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist yet, such as a new archive name.
    // The fallback keeps such names comparable: "dir/../x.zip" becomes the cleaned absolute path
    // "<cwd>/x.zip".
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

} // namespace

TArchiveWizard::TArchiveWizard(QWidget *owner)
    : WizardDialog(owner, QStringLiteral("ArchiveWizard"), QStringLiteral("Archive Wizard"), kHelpTopic)
{
    RxGIFAnimator1->setPicture(QStringLiteral("archive-wizard"));
    // Pages are added in the order of the Page enum (Welcome 0 to Finished 5), which is what
    // GetNextPage, GetPriorPage and CheckButtons switch on.
    addPage(QStringLiteral("Welcome to the Archive Wizard"),
            {QStringLiteral("The archive wizard is used to create a new or open an existing archive of files. Select "
                            "the Next button to continue or the Cancel button to exit.")});

    QVBoxLayout *layout = addPage(QStringLiteral("Archive Type"),
                                  {QStringLiteral("Choose the type of archive you would like to create or open then "
                                                  "select the Next button to continue")});
    auto *group = new QGroupBox(QStringLiteral("&Type"));
    group->setObjectName(QStringLiteral("Type"));
    group->setToolTip(QStringLiteral("Type of archive..."));
    auto *groupLayout = new QVBoxLayout(group);
    TypeEncrypted = new QRadioButton(QStringLiteral("Encrypted archive (requires a key)"), group);
    TypeEncrypted->setObjectName(QStringLiteral("TypeEncrypted"));
    TypeZip = new QRadioButton(QStringLiteral("Zip archive (no encryption used)"), group);
    TypeZip->setObjectName(QStringLiteral("TypeZip"));
    groupLayout->addWidget(TypeEncrypted);
    groupLayout->addWidget(TypeZip);
    Type = new QButtonGroup(this);
    // The ids 0 and 1 are the values type() returns, so they must stay in step with it and with
    // setType.
    Type->addButton(TypeEncrypted, 0);
    Type->addButton(TypeZip, 1);
    // One button is always checked, so CheckButtons can call setFocus on checkedButton() without a
    // null check.
    TypeEncrypted->setChecked(true);
    // Inserting at count() - 1 puts the group just before the page layout's last item rather than
    // after it; the other pages do the same.
    layout->insertWidget(layout->count() - 1, group);

    layout = addPage(QStringLiteral("Archive Name"),
                     {QStringLiteral("Choose the Browse... button and enter the location and name for the archive "
                                     "then select the Next button to continue.")});
    Warning = new QLabel(QStringLiteral("Note:\n      Encrypted archives must have an extension of .kzd\n"
                                        "      Zip archives must have an extension of .zip"));
    Warning->setObjectName(QStringLiteral("Warning"));
    layout->insertWidget(layout->count() - 1, Warning);
    ArchiveName = new PathLabel;
    ArchiveName->setObjectName(QStringLiteral("ArchiveName"));
    makeBold(ArchiveName);
    ArchiveName->setMinimumWidth(200);
    auto *row = new QHBoxLayout;
    row->addWidget(ArchiveName, 1);
    BrowseButton = new QPushButton(QStringLiteral("B&rowse..."));
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    row->addWidget(BrowseButton);
    layout->insertLayout(layout->count() - 1, row);

    layout = addPage(QStringLiteral("Archive Key"),
                     {QStringLiteral("Choose the Use key wizard... button to set a key and select the Next button to "
                                     "continue.")});
    KeyWizardButton = new QPushButton(QStringLiteral("&Use Key Wizard..."));
    KeyWizardButton->setObjectName(QStringLiteral("KeyWizardButton"));
    KeyWizardButton->setMinimumSize(141, 25);
    layout->insertWidget(layout->count() - 1, KeyWizardButton, 0, Qt::AlignLeft);

    const QString dot = QString(QChar(0x2022)) + QLatin1Char(' ');
    layout = addPage(QStringLiteral("Archive Files"),
                     {dot + QStringLiteral("If you wish to add files, choose the Add... button then select the Next "
                                           "button when all files are added."),
                      dot + QStringLiteral("If you are creating a new encrypted archive you must add files before "
                                           "proceeding.")});
    row = new QHBoxLayout;
    ListBox = new QListWidget;
    ListBox->setObjectName(QStringLiteral("ListBox"));
    // Sorting makes files() return names in sorted order, not in the order they were added.
    ListBox->setSortingEnabled(true);
    ListBox->setToolTip(QStringLiteral("List of files to add to archive..."));
    // Custom policy routes right-clicks to the lambda below, which shows PopupMenu1 in place of a
    // default menu.
    ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(ListBox, 1);
    auto *buttons = new QVBoxLayout;
    AddButton = new QPushButton(QStringLiteral("&Add..."));
    AddButton->setObjectName(QStringLiteral("AddButton"));
    RemoveButton = new QPushButton(QStringLiteral("&Remove..."));
    RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
    for (QPushButton *b : {AddButton, RemoveButton})
        buttons->addWidget(b);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->insertLayout(layout->count() - 1, row, 1);

    addPage(QStringLiteral("Finished"),
            {QStringLiteral("Select the Finish button to carry out the archive operations you have selected.")});

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The menu actions call the same handlers as the Add and Remove buttons, so both paths behave
    // alike.
    Add1 = PopupMenu1->addAction(QStringLiteral("Add"), this, &TArchiveWizard::AddButtonClick);
    Add1->setObjectName(QStringLiteral("Add1"));
    Remove1 = PopupMenu1->addAction(QStringLiteral("Remove"), this, &TArchiveWizard::RemoveButtonClick);
    Remove1->setObjectName(QStringLiteral("Remove1"));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TArchiveWizard::PopUpDisplay);
    // The position arrives in the list's viewport coordinates, so it is mapped through the
    // viewport to the screen.
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListBox->viewport()->mapToGlobal(at)); });

    DropFile1 = new TDropFile(this);
    DropFile1->setObjectName(QStringLiteral("DropFile1"));
    // Only the list accepts drops; each dropped file reaches ExplorerDroppedFile and then addPath.
    DropFile1->SetDropTarget(ListBox);
    connect(DropFile1, &TDropFile::OnDropFile, this, &TArchiveWizard::ExplorerDroppedFile);
    // A name the window cannot hold as text is told, not skipped.
    connect(DropFile1, &TDropFile::OnDropUnnamedFile, this,
            [this](TDropFile *, const QByteArray &nativePath, const QString &) { reportUnlistableName(this, nativePath); });

    connect(BrowseButton, &QPushButton::clicked, this, &TArchiveWizard::BrowseButtonClick);
    connect(KeyWizardButton, &QPushButton::clicked, this, &TArchiveWizard::KeyWizardButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TArchiveWizard::AddButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TArchiveWizard::RemoveButtonClick);

    // Runs before start() so that Remove and its menu item begin disabled while the list is empty.
    UpdateRemoveControls();
    start();
}

TArchiveWizard::~TArchiveWizard() = default;

QString TArchiveWizard::archiveName() const
{
    return ArchiveName->text();
}

QStringList TArchiveWizard::files() const
{
    // Texts are the full cleaned paths stored by addPath, read in the list's sorted order.
    QStringList list;
    for (int i = 0; i < ListBox->count(); ++i)
        list.append(ListBox->item(i)->text());
    return list;
}

int TArchiveWizard::type() const
{
    // Anything but id 1, including -1 when nothing is checked, counts as encrypted (0).
    return Type->checkedId() == 1 ? 1 : 0;
}

void TArchiveWizard::setType(int type)
{
    (type == 1 ? TypeZip : TypeEncrypted)->setChecked(true);
}

// ---- paging -------------------------------------------------------------------------

int TArchiveWizard::GetNextPage(int current) const
{
    // The base decides every page except the name page, whose successor depends on the type.
    int next = WizardDialog::GetNextPage(current);
    guarded(kModule, 318, [&] {
        // Zip goes from the name page straight to Files, skipping KeyPage; encrypted goes to
        // KeyPage.
        if (current == FileName)
            next = type() == 1 ? Files : KeyPage;
    });
    return next;
}

int TArchiveWizard::GetPriorPage(int current) const
{
    // Mirrors GetNextPage: going back from Files returns to FileName for zip and to KeyPage for
    // encrypted.
    int prior = WizardDialog::GetPriorPage(current);
    guarded(kModule, 337, [&] {
        if (current == Files)
            prior = type() == 1 ? FileName : KeyPage;
    });
    return prior;
}

void TArchiveWizard::CheckButtons()
{
    guarded(kModule, 299, [&] {
        // Finish is disabled first and enabled again only on the Finished page.
        FinishButton->setEnabled(false);
        switch (page()) {
        case TypePage:
            Type->checkedButton()->setFocus();
            break;
        case FileName:
            // With no name, Next stays off; a name whose extension fits the current type enables
            // Next.
            if (ArchiveName->text().isEmpty()) {
                nextOff();
                BrowseButton->setFocus();
            } else if (hasExtension(ArchiveName->text(), loadString(type() == 1 ? 1004 : 1003))) {
                NextButton->setEnabled(true);
            } else {
                // A name that no longer fits the type is dropped, for example a ".kzd" name kept
                // after going back and choosing zip, so the user must browse again.
                ArchiveName->clear();
                nextOff();
            }
            break;
        case KeyPage:
            // A key counts as set only when the key host holds non-empty key bytes; with no key
            // host, Next stays off.
            if (keyHost() && !keyHost()->KeyBytes().empty()) {
                nextOn();
            } else {
                nextOff();
                KeyWizardButton->setFocus();
            }
            break;
        case Files:
            UpdateRemoveControls();
            // An encrypted archive needs at least one file, while a zip archive may continue with
            // an empty list.
            if (type() == 0 && ListBox->count() == 0) {
                nextOff();
                AddButton->setFocus();
            } else {
                nextOn();
            }
            break;
        case Finished:
            FinishButton->setEnabled(true);
            FinishButton->setFocus();
            break;
        default:
            break;
        }
    });
}

// ---- the commands -------------------------------------------------------------------

void TArchiveWizard::BrowseButtonClick()
{
    guarded(kModule, 237, [&] {
        PlaySoundEffect(Click);
        // The type picks both the history list and the filter, so each archive kind reopens in the
        // folder last used for that kind.
        const bool zip = type() == 1;
        QStringList &history = zip ? m_zipHistory : m_kzdHistory;
        const QString filter = zip ? QStringLiteral("Zip Archives (*.zip)") : QStringLiteral("Kryzel Archives (*.kzd)");
        QString name = fileChooser().saveFile(this, QStringLiteral("Select or enter archive name..."),
                                              startFolder(history), filter);
        if (name.isEmpty())
            return;
        // The chosen name enters the history before it is checked, so even a rejected choice sets
        // where the next dialog starts.
        history.append(name);
        const QString wanted = loadString(zip ? 1004 : 1003);
        // With no extension, the type's required extension from the string resources is appended,
        // so "/home/u/backup" becomes "/home/u/backup" followed by that extension.
        if (fileExtension(name).isEmpty())
            name += wanted;
        const bool right = hasExtension(name, wanted);
        // A name that is already on the list to add is refused here, mirroring addPath's refusal
        // to add the archive itself.
        if (right && isListed(name)) {
            messageBox(this,
                       QStringLiteral("\"%1\" is on the list of files to add and cannot be the archive as well.")
                           .arg(name),
                       QMessageBox::Warning);
        } else if (right) {
            ArchiveName->setText(name);
            nextOn();
        } else {
            // Any other extension is rejected, and the archive name is left unchanged.
            showMessage(msg::WrongExtension);
        }
    });
}

void TArchiveWizard::KeyWizardButtonClick()
{
    guarded(kModule, 88, [&] {
        PlaySoundEffect(Click);
        if (!keyHost())
            return;
        // The archive name is handed to the key host. Afterwards Next follows whether key bytes
        // exist, so cancelling the key dialog leaves it off.
        keyHost()->AskForKey(ArchiveName->text());
        if (!keyHost()->KeyBytes().empty())
            nextOn();
        else
            nextOff();
    });
}

void TArchiveWizard::selectFirst()
{
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
}

bool TArchiveWizard::isListed(const QString &path) const
{
    // Comparing canonical forms means two spellings of one file, such as a symlink and its target,
    // count as the same entry.
    const QString same = canonical(path);
    for (int i = 0; i < ListBox->count(); ++i) {
        if (canonical(ListBox->item(i)->text()) == same)
            return true;
    }
    return false;
}

void TArchiveWizard::UpdateRemoveControls()
{
    const bool any = ListBox->count() > 0;
    RemoveButton->setEnabled(any);
    Remove1->setEnabled(any);
}

bool TArchiveWizard::addPath(const QString &path)
{
    // A missing file is skipped silently with false; AddButtonClick and drops carry on with the
    // next path.
    if (!FileIsPresent(path))
        return false;
    // Storing the cleaned absolute path keeps list entries uniform for the comparisons below and
    // for files().
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString same = canonical(full);
    const QString name = QFileInfo(full).fileName();
    // The archive's own file: adding it would put the archive into itself, and deleting
    // files after use would then wipe the archive.
    if (!ArchiveName->text().isEmpty() && canonical(ArchiveName->text()) == same) {
        messageBox(this, QStringLiteral("\"%1\" is the archive itself and cannot be added to it.").arg(full),
                   QMessageBox::Warning);
        return false;
    }
    // An exact duplicate is dropped without a message, while a same-name file from another folder
    // gets a warning. For example, "/b/report.txt" is refused when "/a/report.txt" is listed; file
    // names are compared case-sensitively.
    for (int i = 0; i < ListBox->count(); ++i) {
        const QString listed = ListBox->item(i)->text();
        if (canonical(listed) == same)
            return false;
        // An archive holds one entry of a name: a second file of the same name would
        // silently replace the first.
        if (QFileInfo(listed).fileName() == name) {
            messageBox(this,
                       QStringLiteral("\"%1\" cannot be added: the archive would hold it under the same name as "
                                      "\"%2\", which is already on the list.")
                           .arg(full, listed),
                       QMessageBox::Warning);
            return false;
        }
    }
    // With sorting on, the new item lands in sorted position, not at the end.
    ListBox->addItem(full);
    return true;
}

void TArchiveWizard::AddButtonClick()
{
    guarded(kModule, 140, [&] {
        PlaySoundEffect(Click);
        // Busy covers the file dialog and every addPath call, and ends when the lambda returns.
        Busy busy;
        const QStringList chosen = fileChooser().openFiles(this, QStringLiteral("Select file(s) to be added..."),
                                                           startFolder(m_openHistory),
                                                           QStringLiteral("All files (*)"), true);
        if (!chosen.isEmpty()) {
            // Only the first chosen path enters the history, since it fixes the folder for the
            // next dialog.
            m_openHistory.append(chosen.first());
            // Each path is tried on its own; a refused one does not stop the rest.
            for (const QString &path : chosen)
                addPath(path);
        }
        selectFirst();
        UpdateRemoveControls();
        // The same rule as CheckButtons for Files: zip always continues, while encrypted needs a
        // listed file.
        if (type() == 1 || ListBox->count() > 0)
            nextOn();
        else
            nextOff();
    });
}

void TArchiveWizard::RemoveButtonClick()
{
    guarded(kModule, 192, [&] {
        PlaySoundEffect(Click);
        Busy busy;
        // With no current item nothing is removed, but the controls and Next are still refreshed
        // below.
        QListWidgetItem *item = ListBox->currentItem();
        if (item) {
            // The confirmation text puts the item's path between two string resources.
            const QString text = loadString(1400) + item->text() + loadString(1401);
            // takeItem returns ownership to the caller, so the item must be deleted here.
            if (messageBox(this, text, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes)
                delete ListBox->takeItem(ListBox->row(item));
        }
        selectFirst();
        UpdateRemoveControls();
        if (type() == 1 || ListBox->count() > 0)
            nextOn();
        else
            nextOff();
    });
}

void TArchiveWizard::ExplorerDroppedFile(TDropFile *, const QString &fileWithPath, const QString &, const QString &)
{
    guarded(kModule, 382, [&] {
        {
            // The inner block ends the busy state before the list selection and buttons are
            // updated.
            Busy busy;
            addPath(fileWithPath);
        }
        // Selecting the first row gives Remove a current item after every change.
        selectFirst();
        UpdateRemoveControls();
        if (type() == 0 && ListBox->count() == 0)
            nextOff();
        else
            nextOn();
    });
}

void TArchiveWizard::PopUpDisplay()
{
    // Refreshes the enabled state of Remove1 just before the menu appears, since the list may have
    // changed since the last update.
    guarded(kModule, 404, [&] { UpdateRemoveControls(); });
}

} // namespace kryzel
