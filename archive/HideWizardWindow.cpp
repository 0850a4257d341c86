/*
 * Runs the dialog that lists, hides, extracts and deletes the archives kept inside one carrier
 * document. The first show fills the list through ListHiddenArchives, which also sets which
 * commands are enabled. Embed, Retrieve and Delete each first ask for a file, a folder or a
 * confirmation. They then run their CompoundStorage call inside busy(), which disables the window
 * and sets m_working, so clicks and Esc are ignored while queued events run. Embed always
 * refreshes the list, and Delete refreshes it only after a successful removal.
 */
#include "archive/HideWizardWindow.h"

#include "archive/CompoundStorage.h"
#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/Dialogs.h"
#include "platform/MessageHook.h"
#include "widgets/BusyHost.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "widgets/SoundEffect.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <optional>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("HideWizardWindow");
constexpr int kHelpTopic = 1000001824;

// Lets events through while the document's old form is wiped (many passes can take
// long) and stops that wipe when the main window is asked to close.
WipeStop wipeStop()
{
    // A shared pointer holds the timer, so every copy of the returned function shares one clock
    // and keeps it alive after this function returns.
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return [since] {
        // Events are let through at most once per 50 ms of wipe. For example, a check at 30 ms
        // only asks about stopping, while one at 55 ms processes events and restarts the clock.
        if (since->elapsed() >= 50) {
            QCoreApplication::processEvents();
            since->restart();
        }
        // Stops only when a busy host exists and was asked to close; without a host the wipe
        // always runs to its end.
        return busyHost() && busyHost()->closeRequested();
    };
}

} // namespace

// Every widget sits at a fixed pixel position in a fixed 348 by 267 window. The three buttons and
// the three context-menu actions share the same three handlers.
THideWizard::THideWizard(QWidget *owner, const QString &fileName)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_carrier(fileName)
{
    setObjectName(QStringLiteral("HideWizard"));
    setWindowTitle(QStringLiteral("File Hiding"));
    guarded(kModule, 64, [&] {
        setFixedSize(348, 267);
        setHelpContext(this, kHelpTopic);

        GroupBox1 = new QGroupBox(this);
        GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
        GroupBox1->setGeometry(8, 4, 248, 255);
        ListBox = new QListWidget(GroupBox1);
        ListBox->setObjectName(QStringLiteral("ListBox"));
        ListBox->setGeometry(10, 16, 142, 229);
        // Single selection keeps selectedName's answer to at most one archive.
        ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
        // A long name shows whole: the list scrolls sideways, and the name is its item's hint.
        ListBox->setTextElideMode(Qt::ElideNone);
        ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        EmbedButton = makeButton(GroupBox1, QStringLiteral("EmbedButton"), QStringLiteral("&Embed..."),
                                 QRect(162, 16, 76, 25), 0);
        RetrieveButton = makeButton(GroupBox1, QStringLiteral("RetrieveButton"), QStringLiteral("&Retrieve..."),
                                    QRect(162, 48, 76, 25), 0);
        DeleteButton = makeButton(GroupBox1, QStringLiteral("DeleteButton"), QStringLiteral("&Delete..."),
                                  QRect(162, 80, 76, 25), 0);
        OKButton = makeButton(this, QStringLiteral("OKButton"), QStringLiteral("Close"), QRect(264, 10, 76, 25),
                              OKHelpContext);
        OKButton->setDefault(true);
        HelpButton = makeButton(this, QStringLiteral("HelpButton"), QStringLiteral("&Help"), QRect(264, 42, 76, 25),
                                HelpHelpContext);
        AnimatedImage1 = new KeyAnimation(this, 6, 166);
        AnimatedImage1->setPicture(QStringLiteral("hiding"));
        AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
        AnimatedImage1->setGeometry(286, 216, 32, 32);

        PopupMenu1 = new QMenu(this);
        PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
        Embed1 = PopupMenu1->addAction(QStringLiteral("Embed"), this, &THideWizard::EmbedButtonClick);
        Embed1->setObjectName(QStringLiteral("Embed1"));
        Retrieve1 = PopupMenu1->addAction(QStringLiteral("Retrieve"), this, &THideWizard::RetrieveButtonClick);
        Retrieve1->setObjectName(QStringLiteral("Retrieve1"));
        Delete1 = PopupMenu1->addAction(QStringLiteral("Delete"), this, &THideWizard::DeleteButtonClick);
        Delete1->setObjectName(QStringLiteral("Delete1"));
        ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a list widget the requested point is in viewport coordinates, so it is mapped from
        // the viewport, not from the list itself.
        connect(ListBox, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { PopupMenu1->popup(ListBox->viewport()->mapToGlobal(at)); });

        connect(EmbedButton, &QPushButton::clicked, this, &THideWizard::EmbedButtonClick);
        connect(RetrieveButton, &QPushButton::clicked, this, &THideWizard::RetrieveButtonClick);
        connect(DeleteButton, &QPushButton::clicked, this, &THideWizard::DeleteButtonClick);
        connect(OKButton, &QPushButton::clicked, this, &THideWizard::OKButtonClick);
        connect(HelpButton, &QPushButton::clicked, this, &THideWizard::HelpButtonClick);

        // The design caption gives way to the carrier's path.
        setWindowTitle(fileName);
    });
}

void THideWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends a show event on every show, so centring and listing happen only the first time.
    if (m_shown)
        return;
    m_shown = true;
    centreOnScreen(this);
    FormShow();
}

void THideWizard::FormShow()
{
    guarded(kModule, 74, [&] { ListHiddenArchives(); });
}

// While a step runs, Esc and closing do nothing, so the dialog cannot go away during a storage
// call.
void THideWizard::reject()
{
    // Esc and the window's closing act as the Close button, while no step runs.
    if (!m_working)
        OKButtonClick();
}

template <typename F>
void THideWizard::busy(F &&step)
{
    // Ends the busy state however the step ends.
    struct Scope
    {
        THideWizard *window;
        // Present only when a busy host exists. As a member it is destroyed after the destructor
        // body has already called EndBusy.
        std::optional<BusyHost::Operation> operation;
        explicit Scope(THideWizard *w) : window(w)
        {
            // Commands wait before the busy state lets queued events through.
            window->m_working = true;
            window->setEnabled(false);
            if (busyHost()) {
                operation.emplace(busyHost());
                busyHost()->BeginBusy();
            }
        }
        ~Scope()
        {
            window->setEnabled(true);
            window->m_working = false;
            if (busyHost())
                busyHost()->EndBusy();
        }
    } scope(this);
    step();
}

std::optional<QString> THideWizard::selectedName() const
{
    const QListWidgetItem *item = ListBox->currentItem();
    // A current item that is not selected counts as no choice, so Retrieve and Delete then do
    // nothing.
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->text();
}

bool THideWizard::mayReplace(const QString &existing)
{
    // Only an explicit No keeps what is there, and Yes is the default button; any other answer
    // replaces.
    return messageBox(this, existing + loadString(1307), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes)
        != QMessageBox::No;
}

void THideWizard::ListHiddenArchives()
{
    // Cleared before reading so that a failed read shows no stale names. On failure the error is
    // reported and the buttons keep their earlier state.
    ListBox->clear();
    QStringList names;
    const StorageResult result = CompoundStorage::list(m_carrier, &names);
    if (!result) {
        ReportException(result.error, kModule, 322);
        return;
    }
    ListBox->addItems(names);
    for (int i = 0; i < ListBox->count(); ++i)
        ListBox->item(i)->setToolTip(ListBox->item(i)->text());
    // Selecting the first name lets Retrieve or Delete act at once without a click.
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
    UpdateButtons();
}

void THideWizard::UpdateButtons()
{
    guarded(kModule, 338, [&] {
        // Embed stays available even for an empty list, while Retrieve and Delete need at least
        // one name. The buttons and their menu actions are kept in step.
        const bool any = ListBox->count() > 0;
        RetrieveButton->setEnabled(any);
        DeleteButton->setEnabled(any);
        Retrieve1->setEnabled(any);
        Delete1->setEnabled(any);
        EmbedButton->setEnabled(true);
        Embed1->setEnabled(true);
    });
}

void THideWizard::EmbedButtonClick()
{
    if (m_working)
        return;
    guarded(kModule, 149, [&] {
        PlaySoundEffect(Click);
        const QStringList chosen = fileChooser().openFiles(this, QStringLiteral("Select archive to embed..."),
                                                           QDir::homePath(),
                                                           QStringLiteral("Kryzel archives (*.kzd)"), false);
        if (chosen.isEmpty())
            return;
        // A name the document cannot hold is told plainly, before the document is opened.
        if (QFileInfo(chosen.first()).fileName().size() > CompoundStorage::MaxNameLength) {
            showMessage(msg::NameTooLongToHide);
            return;
        }
        // The storage call runs with the window disabled. A refused replacement comes back ok and
        // kept, so nothing is reported for it.
        busy([&] {
            const StorageResult result = CompoundStorage::embed(
                m_carrier, chosen.first(), [this](const QString &name) { return mayReplace(name); }, wipeStop());
            if (!result)
                ReportException(result.error, kModule, 149);
        });
        // Runs whether the embed succeeded, was kept or failed, so the list always shows the
        // carrier's current contents.
        ListHiddenArchives();
    });
}

void THideWizard::RetrieveButtonClick()
{
    if (m_working)
        return;
    guarded(kModule, 219, [&] {
        PlaySoundEffect(Click);
        const std::optional<QString> selected = selectedName();
        if (!selected)
            return;
        // The name is copied before the folder dialog opens, so the later call uses the archive
        // chosen now.
        const QString name = *selected;
        const QString folder = fileChooser().folder(this, QStringLiteral("Save archive to specific folder..."),
                                                     QDir::homePath());
        if (folder.isEmpty())
            return;
        busy([&] {
            const StorageResult result = CompoundStorage::retrieve(
                m_carrier, name, folder, [this](const QString &target) { return mayReplace(target); });
            if (!result)
                ReportException(result.error, kModule, 219);
        });
    });
}

void THideWizard::DeleteButtonClick()
{
    if (m_working)
        return;
    guarded(kModule, 246, [&] {
        PlaySoundEffect(Click);
        const std::optional<QString> selected = selectedName();
        if (!selected)
            return;
        const QString name = *selected;
        const QString question = QStringLiteral("Are you sure you wish to securely wipe and delete the archive ")
            + name + QStringLiteral(" from within this file?");
        if (messageBox(this, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Stays false when the step fails, so no completion notice is sent and the list is not
        // reloaded.
        bool done = false;
        busy([&] {
            const StorageResult result = CompoundStorage::remove(m_carrier, name, wipeStop());
            if (!result)
                ReportException(result.error, kModule, 246);
            done = result.ok;
        });
        if (!done)
            return;
        // The busy host is told only after the old form's wipe has finished or been stopped inside
        // remove.
        if (busyHost())
            busyHost()->NotifyCompleted();
        ListHiddenArchives();
    });
}

void THideWizard::OKButtonClick()
{
    guarded(kModule, 257, [&] {
        PlaySoundEffect(Click);
        // Reached from the Close button and also from reject, which is how Esc and the title bar's
        // close button end the dialog.
        done(QDialog::Accepted);
    });
}

void THideWizard::HelpButtonClick()
{
    guarded(kModule, 268, [&] {
        PlaySoundEffect(Click);
        // Opens the same topic that the constructor set as this dialog's help context.
        HelpWindow::showHelp(kHelpTopic);
    });
}

} // namespace kryzel
