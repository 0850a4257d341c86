/*
 * Builds a three-page wizard in a stacked widget and gathers the files to wipe through the list
 * helpers of WipeFormWindow. setPage shows a page, sets Back and Next from its index, and hands
 * the buttons to turnPage along with CheckButtons, which settles Back, Next and Finish for that
 * page. On the file page Next follows the list through UpdateButtons, so moving on needs at least
 * one entry. Finish only logs the entry count and accepts the dialog; no wipe runs here, and the
 * list stays readable through entries(). Cancel and every reject, Escape included, go through
 * CancelClicked.
 */
#include "wipe/WipeWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "platform/EventLog.h"
#include "widgets/BusyHost.h"
#include "widgets/DropFile.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/SoundEffect.h"
#include "widgets/WizardDialog.h"
#include "wipe/WipeFormWindow.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("WipeWindow");

// Pages get their stack indexes in the order makePage is called: Welcome 0, File 1, Finished 2.
// setPage and currentPage compare those indexes with WelcomePage, FilePage and FinishedPage.
QWidget *makePage(QStackedWidget *book, const QString &name, const QString &heading, const QString &text)
{
    auto *page = new QWidget(book);
    page->setObjectName(name);
    QLabel *title = makeLabel(page, heading, QRect(0, 0, 315, 22));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The text sits 28 pixels down, below the 22-high heading.
    makeLabel(page, text, QRect(0, 28, 315, 60), true);
    book->addWidget(page);
    return page;
}

} // namespace

TWipeWizard::TWipeWizard(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WipeWizard"));
    setWindowTitle(QStringLiteral("Wipe Wizard"));
    setFixedSize(427, 273);
    setHelpContext(this, 1000000592);

    Picture = new KeyAnimation(this, 9, 166);
    Picture->setPicture(QStringLiteral("wipe-wizard"));
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setGeometry(8, 8, 88, 224);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(104, 8, 315, 224);
    makePage(Notebook, QStringLiteral("Welcome"), QStringLiteral("Welcome to the Wipe Wizard"),
             QStringLiteral("The wipe wizard is used to remove files and prevent their recovery. Select the "
                            "Next button to continue or the Cancel button to exit."));
    QWidget *file = makePage(Notebook, QStringLiteral("File"), QStringLiteral("Files"),
                             QStringLiteral("Choose the files you wish to wipe. Select the Next button to continue."));
    makePage(Notebook, QStringLiteral("Finished"), QStringLiteral("Finished"),
             QStringLiteral("Select the Finish button to wipe the selected files."));

    // The list lives on the file page, so it shows only with that page.
    ListBox = new QListWidget(file);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setGeometry(0, 64, 315, 124);
    ListBox->setToolTip(QStringLiteral("File(s) to be wiped"));
    ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    AddButton = makeButton(file, QStringLiteral("AddButton"), QStringLiteral("&Add to list..."),
                           QRect(0, 196, 150, 25), 0);
    RemoveButton = makeButton(file, QStringLiteral("RemoveButton"), QStringLiteral("&Remove from list..."),
                              QRect(165, 196, 150, 25), 0);

    // Back, Next, Finish and Cancel sit on the window itself below the stack, so they stay in
    // place on every page.
    BackButton = makeButton(this, QStringLiteral("BackButton"), QStringLiteral("<< &Back"),
                            QRect(184, 240, 75, 25), 0);
    NextButton = makeButton(this, QStringLiteral("NextButton"), QStringLiteral("&Next >>"),
                            QRect(264, 240, 75, 25), 0);
    NextButton->setDefault(true);
    FinishButton = makeButton(this, QStringLiteral("FinishButton"), QStringLiteral("&Finish"),
                              QRect(344, 240, 75, 25), 0);
    CancelButton = makeButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(8, 240, 75, 25), 0);

    OperationPopup = new QMenu(this);
    OperationPopup->setObjectName(QStringLiteral("OperationPopup"));
    Add1 = OperationPopup->addAction(QStringLiteral("Add"), this, &TWipeWizard::AddClicked);
    Add1->setObjectName(QStringLiteral("Add1"));
    Add1->setStatusTip(QStringLiteral("Add files to list..."));
    Remove1 = OperationPopup->addAction(QStringLiteral("Remove"), this, &TWipeWizard::RemoveClicked);
    Remove1->setObjectName(QStringLiteral("Remove1"));
    Remove1->setStatusTip(QStringLiteral("Remove files from list..."));
    // Brings the Remove action in line with the list just before the menu opens.
    connect(OperationPopup, &QMenu::aboutToShow, this, &TWipeWizard::OperationPopUp);
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { OperationPopup->popup(ListBox->viewport()->mapToGlobal(at)); });

    // Only the list takes dropped files, so nothing is taken while another page shows.
    DropFile = new TDropFile(this);
    DropFile->setObjectName(QStringLiteral("DropFile"));
    DropFile->SetDropTarget(ListBox);
    connect(DropFile, &TDropFile::OnDropFile, this, &TWipeWizard::ExplorerDroppedFile);
    connect(DropFile, &TDropFile::OnDropUnnamedFile, this, &TWipeWizard::ExplorerDroppedUnnamedFile);

    connect(NextButton, &QPushButton::clicked, this, &TWipeWizard::NextButtonClick);
    connect(BackButton, &QPushButton::clicked, this, &TWipeWizard::BackButtonClick);
    connect(FinishButton, &QPushButton::clicked, this, &TWipeWizard::Finished);
    connect(CancelButton, &QPushButton::clicked, this, &TWipeWizard::CancelClicked);
    connect(AddButton, &QPushButton::clicked, this, &TWipeWizard::AddClicked);
    connect(RemoveButton, &QPushButton::clicked, this, &TWipeWizard::RemoveClicked);

    // Sets the buttons for the first page before the window is shown.
    setPage(WelcomePage);
}

TWipeWizard::~TWipeWizard() = default;

QStringList TWipeWizard::entries() const
{
    return wipeListEntries(ListBox);
}

int TWipeWizard::currentPage() const
{
    return Notebook->currentIndex();
}

QString TWipeWizard::nextAddFolder() const
{
    return wipeAddFolder(m_history);
}

void TWipeWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        centreOnScreen(this);
        FormShow();
    }
}

void TWipeWizard::FormShow()
{
    PlaySoundEffect(Whoosh);
}

void TWipeWizard::setPage(int page)
{
    // The page manager: Back where there is a previous page, Next where there is a next.
    Notebook->setCurrentIndex(page);
    // These two follow only the index; CheckButtons then refines them, since Next on the file page
    // depends on the list.
    BackButton->setEnabled(page > WelcomePage);
    NextButton->setEnabled(page < FinishedPage);
    turnPage(Notebook->currentWidget(), {BackButton, NextButton, FinishButton, CancelButton},
             [this] { CheckButtons(); });
}

void TWipeWizard::NextButtonClick()
{
    PlaySoundEffect(Click);
    // Bounded in both directions, so a click cannot move past the last page or before the first.
    if (currentPage() < FinishedPage)
        setPage(currentPage() + 1);
}

void TWipeWizard::BackButtonClick()
{
    PlaySoundEffect(Click);
    if (currentPage() > WelcomePage)
        setPage(currentPage() - 1);
}

void TWipeWizard::CheckButtons()
{
    guarded(kModule, 219, [&] {
        // Finish starts disabled on every page; only the finished page turns it on again.
        FinishButton->setEnabled(false);
        switch (currentPage()) {
        case WelcomePage:
            BackButton->setEnabled(false);
            NextButton->setEnabled(true);
            break;
        case FilePage:
            BackButton->setEnabled(true);
            // Next here follows the list: with no entries the wizard cannot go on to the finished
            // page.
            UpdateButtons();
            ListBox->setFocus();
            break;
        case FinishedPage:
            BackButton->setEnabled(true);
            NextButton->setEnabled(false);
            FinishButton->setEnabled(true);
            FinishButton->setFocus();
            break;
        // Any other index keeps the buttons as setPage left them.
        default:
            break;
        }
    });
}

void TWipeWizard::UpdateButtons()
{
    guarded(kModule, 190, [&] {
        const bool any = ListBox->count() > 0;
        // Next is set here whatever page shows; OperationPopUp calls this too, but the menu opens
        // only from the list on the file page.
        NextButton->setEnabled(any);
        RemoveButton->setEnabled(any);
        Remove1->setEnabled(any);
    });
}

void TWipeWizard::OperationPopUp()
{
    UpdateButtons();
}

void TWipeWizard::AddClicked()
{
    guarded(kModule, 118, [&] {
        PlaySoundEffect(Click);
        addFromFileChooser(this, ListBox, m_history);
        UpdateButtons();
    });
}

void TWipeWizard::RemoveClicked()
{
    guarded(kModule, 142, [&] {
        PlaySoundEffect(Click);
        // Buttons are refreshed only when an entry was actually removed; a No leaves them as they
        // were.
        if (removeFromWipeList(this, ListBox))
            UpdateButtons();
    });
}

void TWipeWizard::ExplorerDroppedFile(TDropFile *, const QString &fileWithPath, const QString &, const QString &)
{
    // Drops reach the list only while its page shows.
    if (currentPage() != FilePage)
        return;
    guarded(kModule, 168, [&] {
        addToWipeList(ListBox, fileWithPath);
        UpdateButtons();
    });
}

void TWipeWizard::ExplorerDroppedUnnamedFile(TDropFile *, const QByteArray &nativePath, const QString &)
{
    // The same page check keeps an unnamed drop from being reported while another page shows.
    if (currentPage() != FilePage)
        return;
    guarded(kModule, 168, [&] { reportUnlistableName(this, nativePath); });
}

void TWipeWizard::Finished()
{
    guarded(kModule, 81, [&] {
        if (busyHost())
            busyHost()->BeginBusy();
        PlaySoundEffect(Close);
        // The count logged is the size of the list when Finish is pressed; the listed paths are
        // not wiped here.
        logEvent(QStringLiteral("wipe-wizard"), QStringLiteral("finished %1").arg(ListBox->count()));
        done(QDialog::Accepted);
        if (busyHost())
            busyHost()->EndBusy();
    });
}

void TWipeWizard::CancelClicked()
{
    guarded(kModule, 69, [&] {
        PlaySoundEffect(Close);
        logEvent(QStringLiteral("wipe-wizard"), QStringLiteral("cancelled"));
        // Calls QDialog::reject directly: reject is overridden to call this method, so calling it
        // here would recurse without end.
        QDialog::reject();
    });
}

void TWipeWizard::reject()
{
    // Escape and any other reject reach the cancel path, so they play the close sound and log like
    // the Cancel button.
    CancelClicked();
}

} // namespace kryzel
