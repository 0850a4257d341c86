/*
 * Runs the key-entry dialog, which builds five tabs by hand in fixed pixel geometry and, on OK,
 * turns the active tab's input into the current key held by keyHost(). build() creates the widgets
 * and wires every signal, and setUp() then reads settings() for the tempest colour timer and the
 * key limit used by each later read. The per-tab change handlers, ReadCard() and the key-ring code
 * decide when OK is enabled. Key-ring entries store their row's place under kPlaceRole, and Add,
 * Edit and Remove call the KeyRingSource and then relist. done() and the destructor wipe typed
 * keys and list texts.
 */
#include "keys/KeyFormWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "keys/KeyEdit.h"
#include "keys/KeyFile.h"
#include "keys/KeyRingSource.h"
#include "keys/KeyRingWindow.h"
#include "keys/KeyText.h"
#include "keys/PasswordWindow.h"
#include "keys/SmartCardSettingsWindow.h"
#include "keys/SmartCardSource.h"
#include "keys/Tempest.h"
#include "platform/Cp1252.h"
#include "widgets/Dialogs.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "widgets/BusyHost.h"
#include "widgets/KeyHost.h"
#include "widgets/SoundEffect.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace kryzel {
namespace {

// Handed to every guarded() call, together with __LINE__, as the module name.
const QString kModule = QStringLiteral("KeyFormWindow");
// Used both as the dialog's help context and as the topic the Help button opens.
constexpr int kHelpTopic = 1000000608;
// The base caption; the constructor that takes an archive name appends " for <name>" and "..." to
// it.
const QString kCaption = QStringLiteral("Enter key");
// A key-list entry's data: where the key ring keeps its row.
constexpr int kPlaceRole = Qt::UserRole;

// Sets the field's Base palette role. Callers pass 24-bit RGB (tempest colours, or TimerFired's
// masked value), so OR-ing 0xFF000000 makes the colour fully opaque; for example 0x00FF00 becomes
// 0xFF00FF00.
void setBaseColour(QWidget *field, std::uint32_t rgb)
{
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, QColor::fromRgb(QRgb(0xFF000000u | rgb)));
    field->setPalette(pal);
}

// Sets the current key; nothing when there are no bytes.
void setCurrentKey(const SecretBytes &key, std::size_t length)
{
    // A length below the stored size copies only the first length bytes; for example a 10-byte key
    // with length 5 gives its first 5 bytes. A length of zero, or no key host, leaves whatever key
    // is current, which after dropCurrentKey() means none.
    if (keyHost() && length > 0)
        keyHost()->setKey(length < key.size() ? SecretBytes(key.data(), length) : key);
}

void dropCurrentKey()
{
    // Setting an empty SecretBytes clears the current key. OKButtonClick does this before each
    // attempt so a failed or silent attempt never leaves an earlier key behind.
    if (keyHost())
        keyHost()->setKey(SecretBytes());
}

// Key-ring progress goes to the main window's progress bar.
void keyRingProgress(int percent)
{
    // Passed as the progress callback to the key-ring source; without a busy host the percentages
    // are dropped.
    if (busyHost())
        busyHost()->SetProgress(percent);
}

// A stored key as the text of the entry field.
QString keyTextOf(const SecretBytes &key)
{
    // Each byte maps to exactly one QChar through cp1252Char, so the text has as many characters
    // as the key has bytes; reserving first keeps the appends from reallocating.
    QString text;
    text.reserve(qsizetype(key.size()));
    for (std::size_t i = 0; i < key.size(); ++i)
        text.append(QChar(cp1252Char(key.data()[i])));
    return text;
}

// The key from a typed text: its Windows-1252 bytes. False when it cannot be made.
[[nodiscard]] bool takeTypedKey(const QString &text)
{
    SecretBytes key;
    // On a conversion failure the current key is left as the caller set it, already dropped by
    // OKButtonClick.
    if (!keyTextToBytes(text, &key))
        return false;
    // The full typed length is used; the KeyEdit's typing limit set in setUp() already bounds it.
    setCurrentKey(key, key.size());
    return true;
}

} // namespace

// build() must run before setUp(), which touches Timer1 and the key fields it creates. With
// archiveName "Backup" the caption becomes "Enter key for Backup...", and with no value it becomes
// "Enter key...".
TKeyForm::TKeyForm(QWidget *owner, const std::optional<QString> &archiveName)
    : KeyDialog(owner)
{
    build();
    setUp();
    QString caption = kCaption;
    if (archiveName)
        caption += QStringLiteral(" for ") + *archiveName;
    setWindowTitle(caption + QStringLiteral("..."));
}

// Keeps the caption build() sets, "Enter key" without dots.
TKeyForm::TKeyForm(QWidget *owner)
    : KeyDialog(owner)
{
    build();
    setUp();
}

// Stops the timer and wipes the entries even when the dialog is destroyed without passing through
// done().
TKeyForm::~TKeyForm()
{
    Timer1->stop();
    wipeEntries();
}

// The order of steps matters: the tab page may be widened right after the tabs are added, and the
// Keyring, File and Smart card pages size themselves from the page's width afterwards.
void TKeyForm::build()
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setObjectName(QStringLiteral("KeyForm"));
    setWindowTitle(kCaption);
    setFixedSize(382, 193);
    setHelpContext(this, kHelpTopic);

    // The buttons at the right edge.
    QWidget *panel = addButtonPanel(QRect(302, 0, 80, 193));
    // OK starts disabled; only the change handlers, ReadCard and the key-ring code enable it.
    OKButton->setEnabled(false);
    AnimatedImage1 = new KeyAnimation(panel, 7, 133);
    AnimatedImage1->setPicture(QStringLiteral("key"));
    AnimatedImage1->setObjectName(QStringLiteral("AnimatedImage1"));
    AnimatedImage1->setGeometry(44, 157, 32, 32);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(4, 4, 296, 185);
    const QStringList titles = {QStringLiteral("Keyboard"), QStringLiteral("Keyring"), QStringLiteral("File"),
                                QStringLiteral("Smart card"), QStringLiteral("Swipe card")};
    // The sheets are added in the order of the Tab enum, so sheets[KeyboardTab] and the other enum
    // indexes name the right page and match what currentIndex() reports.
    QWidget *sheets[5];
    for (int i = 0; i < 5; ++i) {
        sheets[i] = new QWidget(PageControl1);
        sheets[i]->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(sheets[i], titles[i]);
    }
    // All five tabs stay in sight: widen the page and the dialog when the font needs it.
    const int tabsWidth = PageControl1->tabBar()->sizeHint().width() + 8;
    // For example, a tab-bar hint of 320 gives 328, which exceeds 296 by 32. The page becomes 328
    // wide, the button panel moves from x 302 to 334, and the dialog grows from 382 to 414.
    if (tabsWidth > PageControl1->width()) {
        const int extra = tabsWidth - PageControl1->width();
        PageControl1->resize(tabsWidth, PageControl1->height());
        panel->move(panel->x() + extra, panel->y());
        setFixedSize(width() + extra, height());
    }

    // Keyboard.
    makeLabel(sheets[KeyboardTab], QStringLiteral("Enter the key you wish to use. Select the OK button to continue."),
              QRect(8, 8, 276, 32), true);
    auto *enterLabel = makeLabel(sheets[KeyboardTab], QStringLiteral("&Enter key:"), QRect(8, 59, 80, 16));
    // FullKeyLimit caps the field when it is built; setUp() narrows typing to m_keyLimit
    // afterwards.
    Keyboard1 = new KeyEdit(sheets[KeyboardTab], FullKeyLimit, true);
    Keyboard1->setObjectName(QStringLiteral("Keyboard1"));
    Keyboard1->setGeometry(92, 56, 186, 21);
    Keyboard1->setToolTip(QStringLiteral("Enter key to use"));
    enterLabel->setBuddy(Keyboard1);
    auto *confirmLabel = makeLabel(sheets[KeyboardTab], QStringLiteral("&Confirm key:"), QRect(8, 91, 80, 16));
    Keyboard2 = new KeyEdit(sheets[KeyboardTab], FullKeyLimit, true);
    Keyboard2->setObjectName(QStringLiteral("Keyboard2"));
    Keyboard2->setGeometry(92, 88, 186, 21);
    Keyboard2->setToolTip(QStringLiteral("Re-enter key to confirm entry"));
    confirmLabel->setBuddy(Keyboard2);
    // Both fields mask their input and share one help topic. Keyboard1's white base is the
    // starting colour that TimerFired hands to tempestStep.
    for (KeyEdit *e : {Keyboard1, Keyboard2}) {
        e->setEchoMode(QLineEdit::Password);
        setHelpContext(e, 1000001472);
        setBaseColour(e, tempest::White);
    }

    // Keyring.
    makeLabel(sheets[KeyringTab],
              QStringLiteral("Choose the key you wish to use. You may also add or edit additional keys. Select the "
                             "OK button to continue."),
              QRect(8, 4, 276, 44), true);
    ListBox = new QListWidget(sheets[KeyringTab]);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    // The list takes what the page leaves beside the buttons, so descriptions show.
    const int listWidth = std::max(190, PageControl1->width() - 24 - 83);
    ListBox->setGeometry(8, 50, listWidth, 100);
    // Sorting stays on between fills; listKeyRing turns it off while inserting so that rows keep
    // their indexes.
    ListBox->setSortingEnabled(true);
    // One line per entry, all of one height: a long key ring is laid out without measuring each.
    ListBox->setUniformItemSizes(true);
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // The custom-menu request is answered by the lambda connected below, which pops
    // ListBoxPopupMenu at the clicked point.
    ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    setHelpContext(ListBox, 1000001488);
    // Double clicks land on the viewport, not the list itself, so the filter is installed there;
    // eventFilter turns them into ListBoxDblClick.
    ListBox->viewport()->installEventFilter(this);
    AddButton = makeButton(sheets[KeyringTab], QStringLiteral("AddButton"), QStringLiteral("&Add..."),
                           QRect(16 + listWidth, 50, 75, 25), 1000001728);
    EditButton = makeButton(sheets[KeyringTab], QStringLiteral("EditButton"), QStringLiteral("&Edit..."),
                            QRect(16 + listWidth, 78, 75, 25), 1000001744);
    RemoveButton = makeButton(sheets[KeyringTab], QStringLiteral("RemoveButton"), QStringLiteral("&Remove..."),
                              QRect(16 + listWidth, 106, 75, 25), 1000001760);
    ListBoxPopupMenu = new QMenu(this);
    ListBoxPopupMenu->setObjectName(QStringLiteral("ListBoxPopupMenu"));
    Add1 = ListBoxPopupMenu->addAction(QStringLiteral("Add"));
    Add1->setObjectName(QStringLiteral("Add1"));
    Add1->setStatusTip(QStringLiteral("Add a key to the keyring..."));
    Edit1 = ListBoxPopupMenu->addAction(QStringLiteral("Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setStatusTip(QStringLiteral("Edit the currently selected key..."));
    Remove1 = ListBoxPopupMenu->addAction(QStringLiteral("Remove"));
    Remove1->setObjectName(QStringLiteral("Remove1"));
    Remove1->setStatusTip(QStringLiteral("Remove the currently selected key..."));

    // File.
    makeLabel(sheets[FileTab],
              QStringLiteral("Choose the file you wish to use as the new key. Select the OK button to continue."),
              QRect(8, 8, 276, 32), true);
    KeyFileName = new QLineEdit(sheets[FileTab]);
    KeyFileName->setObjectName(QStringLiteral("KeyFileName"));
    // Sharing listWidth puts the Browse button in the same column as the key-ring buttons.
    KeyFileName->setGeometry(8, 58, listWidth, 21);
    KeyFileName->setToolTip(QStringLiteral("Select file to use as key"));
    setHelpContext(KeyFileName, 1000001504);
    BrowseButton = makeButton(sheets[FileTab], QStringLiteral("BrowseButton"), QStringLiteral("B&rowse..."),
                              QRect(16 + listWidth, 56, 75, 25), 1000001504);

    // Smart card: two texts of up to four lines each; they take the page's width and
    // each sits above its button, as tall as the font needs.
    const int cardTextWidth = PageControl1->width() - 24;
    QLabel *readText = makeLabel(
        sheets[SmartCardTab],
        QStringLiteral("Ensure your smart card reader is powered on, your smart card is inserted and select the "
                       "Read button. Choose the OK button to continue."),
        QRect(8, 4, cardTextWidth, 44), true);
    // The label is resized to the height its text needs at this width before the button below
    // reads its bottom edge; the order of each resize and the next geometry read keeps the
    // controls stacked without overlap.
    readText->resize(cardTextWidth, readText->heightForWidth(cardTextWidth));
    ReadyButton = makeButton(sheets[SmartCardTab], QStringLiteral("ReadyButton"), QStringLiteral("&Read smart card"),
                             QRect(8, readText->geometry().bottom() + 4, 140, 25), 1000001520);
    ReadyButton->setToolTip(QStringLiteral("Read key from smart card"));
    QLabel *settingsText = makeLabel(
        sheets[SmartCardTab],
        QStringLiteral("If your smart card cannot be read, check your settings for the correct drive and reader "
                       "configuration."),
        QRect(8, ReadyButton->geometry().bottom() + 8, cardTextWidth, 32), true);
    // As with the first text, the Settings button is placed from this label's bottom, so the
    // resize must come first.
    settingsText->resize(cardTextWidth, settingsText->heightForWidth(cardTextWidth));
    SettingsButton = makeButton(sheets[SmartCardTab], QStringLiteral("SettingsButton"),
                                QStringLiteral("&Smart card settings..."),
                                QRect(8, settingsText->geometry().bottom() + 4, 140, 25), 1000001520);
    SettingsButton->setToolTip(QStringLiteral("Display smart card settings"));

    // Swipe card.
    makeLabel(sheets[SwipeCardTab], QStringLiteral("You may swipe your card now."), QRect(8, 8, 276, 32), true);
    auto *swipeLabel = makeLabel(sheets[SwipeCardTab], QStringLiteral("&Key:"), QRect(8, 59, 80, 16));
    SwipeCard = new KeyEdit(sheets[SwipeCardTab], FullKeyLimit, true);
    SwipeCard->setObjectName(QStringLiteral("SwipeCard"));
    SwipeCard->setGeometry(92, 56, 186, 21);
    SwipeCard->setEchoMode(QLineEdit::Password);
    SwipeCard->setToolTip(QStringLiteral("Sipe card to obtain key"));
    setHelpContext(SwipeCard, 1000001536);
    swipeLabel->setBuddy(SwipeCard);

    // Fires every 100 ms, but is started only when tempest is on, in setUp and in TabChange for
    // the text tabs.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    PageControl1->setCurrentIndex(KeyboardTab);
    // Tab moves from the first key field to the confirmation field.
    setTabOrder(Keyboard1, Keyboard2);

    connect(OKButton, &QPushButton::clicked, this, &TKeyForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TKeyForm::CancelButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TKeyForm::HelpButtonClick);
    connect(Keyboard1, &QLineEdit::textChanged, this, &TKeyForm::KeyboardChange);
    // Both fields drive KeyboardChange, so OK follows the match whichever field is edited.
    connect(Keyboard2, &QLineEdit::textChanged, this, &TKeyForm::KeyboardChange);
    connect(KeyFileName, &QLineEdit::textChanged, this, &TKeyForm::FileChange);
    connect(SwipeCard, &QLineEdit::textChanged, this, &TKeyForm::SwipeCardChange);
    connect(BrowseButton, &QPushButton::clicked, this, &TKeyForm::BrowseFileClicked);
    connect(ReadyButton, &QPushButton::clicked, this, &TKeyForm::ReadCard);
    connect(SettingsButton, &QPushButton::clicked, this, &TKeyForm::SmartCardSettings);
    connect(AddButton, &QPushButton::clicked, this, &TKeyForm::AddKeyClicked);
    connect(EditButton, &QPushButton::clicked, this, &TKeyForm::EditKeyClicked);
    connect(RemoveButton, &QPushButton::clicked, this, &TKeyForm::RemoveKeyClicked);
    connect(Add1, &QAction::triggered, this, &TKeyForm::AddKeyClicked);
    connect(Edit1, &QAction::triggered, this, &TKeyForm::EditKeyClicked);
    connect(Remove1, &QAction::triggered, this, &TKeyForm::RemoveKeyClicked);
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { ListBoxPopupMenu->popup(ListBox->viewport()->mapToGlobal(at)); });
    connect(PageControl1, &QTabWidget::currentChanged, this, &TKeyForm::TabChange);
    connect(Timer1, &QTimer::timeout, this, &TKeyForm::TimerFired);
    Keyboard1->setFocus();
}

// Until this runs, m_tempest and m_keyLimit keep their defaults of false and 56.
void TKeyForm::setUp()
{
    guarded(kModule, __LINE__, [&] {
        const Settings &s = settings();
        m_tempest = s.Tempest;
        if (m_tempest)
            Timer1->start();
        m_keyLimit = kryzel::keyLimit(s.International);
        // The file tab has no typing limit; its bytes are capped by m_keyLimit in ReadKeyFile
        // instead.
        for (KeyEdit *e : {Keyboard1, Keyboard2, SwipeCard})
            e->setTypingLimit(m_keyLimit);
    });
}

void TKeyForm::showEvent(QShowEvent *event)
{
    // Centres the dialog before the base class shows it.
    centreOnScreen(this);
    QDialog::showEvent(event);
}

void TKeyForm::OKButtonClick()
{
    // This outer busy state spans the whole attempt and the closing of the dialog; the file read
    // nests a second pair inside it.
    if (busyHost())
        busyHost()->BeginBusy();
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        bool failed = false;
        // Dropped first, so any failure below, or a silent smart-card miss, leaves no key at all.
        dropCurrentKey();
        guarded(kModule, __LINE__, [&] {
            try {
                switch (PageControl1->currentIndex()) {
                case KeyboardTab:
                    failed = !takeTypedKey(Keyboard1->text());
                    break;
                case KeyringTab: {
                    KeyRingSource *source = keyRingSource();
                    std::int64_t place = 0;
                    // With no source, no key host or no selected place, failed stays false, so no
                    // key is set and no message shows.
                    if (source && keyHost() && selectedPlace(&place)) {
                        SecretBytes value;
                        const KeyTaken taken = source->TakeKey(keyHost()->keyRingPassword(), place, &value);
                        // Only KeyTaken::Failed raises the message; any outcome other than Key
                        // leaves no key.
                        failed = taken == KeyTaken::Failed;
                        // Capped to m_keyLimit; for example a 56-byte ring entry with a limit of 5
                        // gives its first 5 bytes.
                        if (taken == KeyTaken::Key)
                            setCurrentKey(value, qMin(value.size(), std::size_t(m_keyLimit)));
                    }
                    break;
                }
                case FileTab: {
                    if (busyHost())
                        busyHost()->BeginBusy();
                    SecretBytes key;
                    // Reads at most m_keyLimit bytes. An empty file succeeds with no bytes, and
                    // setCurrentKey with length 0 sets nothing, so the result is no key and no
                    // message.
                    failed = !ReadKeyFile(KeyFileName->text(), m_keyLimit, &key);
                    if (!failed)
                        setCurrentKey(key, key.size());
                    if (busyHost())
                        busyHost()->EndBusy();
                    break;
                }
                case SmartCardTab: {
                    // Every failure here is silent: no key, no message.
                    SecretBytes bytes;
                    bool cardFailed = true;
                    guarded(kModule, __LINE__, [&] {
                        try {
                            if (SmartCardSource *source = smartCardSource())
                                cardFailed = !source->ReadSmartCard(settings().SmartCardName, &bytes);
                        } catch (const std::bad_alloc &) {
                            // Silent like every other failure of the card.
                        }
                    });
                    // The card's key is used only when it has at least SmartCardKeyLength bytes,
                    // and only its first SmartCardKeyLength bytes are taken.
                    if (!cardFailed && bytes.size() >= std::size_t(SmartCardKeyLength))
                        setCurrentKey(bytes, SmartCardKeyLength);
                    break;
                }
                case SwipeCardTab:
                    failed = !takeTypedKey(SwipeCard->text());
                    break;
                default:
                    break;
                }
            } catch (const std::bad_alloc &) {
                // An allocation failure anywhere in the switch counts as a failed attempt and
                // shows the retrieval message.
                failed = true;
            }
        });
        if (failed) {
            dropCurrentKey();
            showMessage(msg::RetrieveKey);
        }
    });
    // The dialog closes with OK whether or not a key was taken; the caller tells the two apart by
    // whether the key host holds a key.
    done(mrOk);
    if (busyHost())
        busyHost()->EndBusy();
}

void TKeyForm::CancelButtonClick()
{
    PlaySoundEffect(Click);
    done(mrCancel);
}

void TKeyForm::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

// OK is enabled only when the first field is non-empty and both fields match; "abc" and "abc"
// enable it, while "abc" and "ab" do not.
void TKeyForm::KeyboardChange()
{
    guarded(kModule, __LINE__, [&] {
        const QString first = Keyboard1->text();
        OKButton->setEnabled(!first.isEmpty() && first == Keyboard2->text());
    });
}

void TKeyForm::FileChange()
{
    guarded(kModule, __LINE__, [&] {
        const QString name = KeyFileName->text();
        // The file's presence is checked again on every edit of the name.
        OKButton->setEnabled(!name.isEmpty() && FileIsPresent(name));
    });
}

void TKeyForm::SwipeCardChange()
{
    guarded(kModule, __LINE__, [&] {
        OKButton->setEnabled(!SwipeCard->text().isEmpty());
    });
}

void TKeyForm::BrowseFileClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        // A second Browse starts where the first one's file was.
        QString folder;
        // m_history holds at most one path, because it is cleared before each new choice is
        // appended. If the chooser is cancelled, the history is already empty, so the next Browse
        // starts at programFolder().
        if (!m_history.isEmpty()) {
            folder = QFileInfo(m_history.last()).absolutePath();
            m_history.clear();
        } else {
            folder = programFolder();
        }
        const QStringList chosen = fileChooser().openFiles(this, QStringLiteral("Select key file..."), folder,
                                                           QStringLiteral("All files (*)"), false);
        if (chosen.isEmpty())
            return;
        m_history.append(chosen.first());
        // setText fires textChanged only when the text differs, so FileChange is also called
        // directly to cover picking the same file again.
        KeyFileName->setText(QFileInfo(chosen.first()).absoluteFilePath());
        FileChange();
    });
}

// The bytes read here are discarded; only success and sufficient length count. OKButtonClick reads
// the card again to take the key.
bool TKeyForm::ReadSmartCard()
{
    bool read = false;
    guarded(kModule, __LINE__, [&] {
        if (SmartCardSource *source = smartCardSource()) {
            SecretBytes bytes;
            read = source->ReadSmartCard(settings().SmartCardName, &bytes)
                && bytes.size() >= std::size_t(SmartCardKeyLength);
        }
    });
    return read;
}

// The Smart card tab has no other path that enables OK, so a failed read disables it and shows the
// smart-card message.
void TKeyForm::ReadCard()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        if (busyHost())
            busyHost()->BeginBusy();
        if (ReadSmartCard()) {
            OKButton->setEnabled(true);
        } else {
            OKButton->setEnabled(false);
            showMessage(msg::SmartCard);
        }
    });
    if (busyHost())
        busyHost()->EndBusy();
}

void TKeyForm::SmartCardSettings()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        TSmartCardSettingsForm form(this);
        form.exec();
    });
}

// The timer is stopped first and restarted only for the Keyboard, File and Swipe card tabs, so the
// Keyring and Smart card tabs run without it. Each text tab recomputes OK from its own field.
void TKeyForm::TabChange(int index)
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Change);
        Timer1->stop();
        switch (index) {
        case KeyboardTab:
            if (m_tempest)
                Timer1->start();
            KeyboardChange();
            break;
        case KeyringTab:
            openKeyRingTab();
            break;
        case FileTab:
            if (m_tempest)
                Timer1->start();
            FileChange();
            break;
        case SwipeCardTab:
            if (m_tempest)
                Timer1->start();
            SwipeCardChange();
            break;
        default:
            // The Smart card tab leaves OK as the previous tab left it.
            break;
        }
    });
}

// All key-ring controls, OK included, start disabled and are enabled only after a successful
// listing. An empty password prompts for one, and a cancelled or empty entry keeps everything
// disabled.
void TKeyForm::openKeyRingTab()
{
    setKeyRingControlsEnabled(false);
    bool goOn = keyHost() != nullptr;
    if (goOn && keyHost()->keyRingPassword().isEmpty()) {
        TPasswordForm form(this);
        goOn = form.exec() == mrOk && !keyHost()->keyRingPassword().isEmpty();
    }
    if (goOn && keyRingSource()) {
        // On a failed listing the stored password is cleared, so the next visit to the tab asks
        // for it again.
        if (listKeyRing(true))
            setKeyRingControlsEnabled(true);
        else
            clearPassword();
    }
    ListBox->setFocus();
}

bool TKeyForm::listKeyRing(bool open)
{
    KeyRingSource *source = keyRingSource();
    if (!source || !busyHost() || !keyHost())
        return false;
    // The busy state and the progress bar span the whole fill and are ended on every path below.
    busyHost()->BeginBusy();
    busyHost()->ShowProgress();
    // Old entries are wiped before the new fill so that no earlier texts remain.
    wipeKeyRingList();
    KeyRingRows rows;
    const KeyRingStatus status = open ? source->OpenKeyRing(keyHost()->keyRingPassword(), &rows, keyRingProgress)
                                      : source->ListKeyRing(keyHost()->keyRingPassword(), &rows, keyRingProgress);
    // Sorted once, as text ("10" comes before "2"), and put in as one block; each entry
    // keeps its row's place.
    std::vector<std::pair<QString, std::int64_t>> entries;
    entries.reserve(rows.size());
    for (const KeyRingRow &row : rows)
        entries.emplace_back(listEntryText(row.id, row.description), row.place);
    // Pairs compare by text first and then by place, so entries with equal text are ordered by
    // their place.
    std::sort(entries.begin(), entries.end());
    QStringList texts;
    texts.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries)
        texts.append(entry.first);
    // Sorting is off during insertion so that row i is still entries[i] when its place is stored.
    ListBox->setSortingEnabled(false);
    ListBox->addItems(texts);
    for (int i = 0; i < int(entries.size()); ++i)
        ListBox->item(i)->setData(kPlaceRole, qlonglong(entries[std::size_t(i)].second));
    ListBox->setSortingEnabled(true);
    // The temporary copies are released and each row's description is wiped before returning.
    texts.clear();
    entries.clear();
    for (KeyRingRow &row : rows)
        wipeText(row.description);
    // When opening fails, the buttons stay as openKeyRingTab left them, disabled.
    if (!open || status == KeyRingStatus::Done)
        updateKeyRingList();
    busyHost()->HideProgress();
    busyHost()->EndBusy();
    return status == KeyRingStatus::Done;
}

void TKeyForm::clearPassword()
{
    if (keyHost())
        keyHost()->keyRingPassword().clear();
}

void TKeyForm::setKeyRingControlsEnabled(bool enabled)
{
    for (QPushButton *b : {OKButton, AddButton, EditButton, RemoveButton})
        b->setEnabled(enabled);
    for (QAction *a : {Add1, Edit1, Remove1})
        a->setEnabled(enabled);
}

void TKeyForm::updateKeyRingList()
{
    const bool entries = ListBox->count() > 0;
    if (entries)
        ListBox->setCurrentRow(0);
    for (QPushButton *b : {EditButton, RemoveButton, OKButton})
        b->setEnabled(entries);
    for (QAction *a : {Edit1, Remove1})
        a->setEnabled(entries);
}

// The identifier is the text before the first loadString(1002) separator; for example "7<sep>Home"
// gives "7". A separator at position 0, a missing separator, or no selected item gives an empty
// string.
QString TKeyForm::selectedRowId() const
{
    QListWidgetItem *item = ListBox->currentItem();
    if (!item || !item->isSelected())
        return QString();
    const QString text = item->text();
    const qsizetype tab = text.indexOf(loadString(1002));
    return tab > 0 ? text.left(tab) : QString();
}

// Both a non-empty row identifier and a stored place are needed; an entry lacking either counts as
// unselected.
bool TKeyForm::selectedPlace(std::int64_t *place) const
{
    const QVariant data = ListBox->currentItem() ? ListBox->currentItem()->data(kPlaceRole) : QVariant();
    if (selectedRowId().isEmpty() || !data.isValid())
        return false;
    *place = data.toLongLong();
    return true;
}

QString TKeyForm::listEntryText(const QString &rowId, const QString &comment)
{
    // The inverse of selectedRowId, which splits on the first occurrence of the same separator.
    return rowId + loadString(1002) + comment;
}

void TKeyForm::ListBoxDblClick()
{
    // As if OK were pressed, enabled or not.
    OKButtonClick();
}

// The next step is derived from Keyboard1's current base colour, masked to 24 bits; when
// tempestStep returns false, no field changes.
void TKeyForm::TimerFired()
{
    guarded(kModule, __LINE__, [&] {
        TempestColours next;
        if (!tempestStep(Keyboard1->palette().color(QPalette::Base).rgb() & 0xFFFFFFu, &next))
            return;
        setBaseColour(Keyboard1, next.first);
        for (QWidget *field : {static_cast<QWidget *>(Keyboard2), static_cast<QWidget *>(KeyFileName),
                               static_cast<QWidget *>(SwipeCard)})
            setBaseColour(field, next.others);
    });
}

// The form's key bytes are added together with its comment. The list is rebuilt, without reopening
// the ring, only when the add reports Done.
void TKeyForm::AddKeyClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        TKeyRingForm form(this);
        if (form.exec() != mrOk)
            return;
        KeyRingSource *source = keyRingSource();
        SecretBytes key;
        if (!source || !busyHost() || !keyHost() || !form.keyBytes(&key))
            return;
        busyHost()->ShowProgress();
        const KeyRingStatus status = source->AddKey(keyHost()->keyRingPassword(), form.comment(), key, keyRingProgress);
        busyHost()->HideProgress();
        if (status == KeyRingStatus::Done)
            // Whatever the outcome, the list shows what could be read.
            (void)listKeyRing(false);
    });
}

void TKeyForm::EditKeyClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        if (!busyHost() || !keyHost())
            return;
        busyHost()->ShowProgress();
        // The bar steps through 6, 12 and 18 percent as the selection and its place are checked.
        busyHost()->SetProgress(6);
        QListWidgetItem *item = ListBox->currentItem();
        // The bar is hidden when the main window next goes idle.
        if (!item || !item->isSelected())
            return;
        busyHost()->SetProgress(12);
        std::int64_t place = 0;
        const bool found = selectedPlace(&place);
        busyHost()->SetProgress(18);
        KeyRingSource *source = keyRingSource();
        if (found && source) {
            // Called by EditKey with the stored description and key. The bar is hidden while the
            // form is open, and the text copy of the key is wiped as soon as the form holds it.
            // Cancelling returns false and leaves both values unchanged.
            const auto editor = [this](QString *description, SecretBytes *key) {
                busyHost()->HideProgress();
                TKeyRingForm form(this);
                QString keyText = keyTextOf(*key);
                form.setEntry(*description, keyText);
                wipeText(keyText);
                if (form.exec() != mrOk)
                    return false;
                busyHost()->ShowProgress();
                *description = form.comment();
                return form.keyBytes(key);
            };
            (void)source->EditKey(keyHost()->keyRingPassword(), place, editor, keyRingProgress);
        }
        busyHost()->HideProgress();
        // Whatever the outcome, the list shows what could be read.
        (void)listKeyRing(false);
    });
}

void TKeyForm::RemoveKeyClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        QListWidgetItem *item = ListBox->currentItem();
        if (!item || !item->isSelected() || !busyHost() || !keyHost())
            return;
        // Nothing is removed unless the user answers Yes; Yes is the default button.
        if (messageBox(this, loadString(1218), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        std::int64_t place = 0;
        KeyRingSource *source = keyRingSource();
        if (selectedPlace(&place) && source)
            (void)source->RemoveKey(keyHost()->keyRingPassword(), place);
        busyHost()->HideProgress();
        // Whatever the outcome, the list shows what could be read.
        (void)listKeyRing(false);
    });
}

bool TKeyForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ListBoxDblClick();
        // Returning true consumes the double click so the list does not also act on it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TKeyForm::done(int result)
{
    // The base done() runs first; then the timer stops and the entries are wiped.
    QDialog::done(result);
    Timer1->stop();
    // No typed key stays in the entries once the dialog has closed.
    wipeEntries();
}

void TKeyForm::wipeEntries()
{
    Keyboard1->wipe();
    Keyboard2->wipe();
    SwipeCard->wipe();
    wipeKeyRingList();
}

void TKeyForm::wipeKeyRingList()
{
    // Each entry lets its text go first, so the copy taken here is the last owner.
    for (int i = 0; i < ListBox->count(); ++i) {
        QListWidgetItem *item = ListBox->item(i);
        QString text = item->text();
        item->setText(QString());
        wipeText(text);
    }
    // clear() then deletes the items whose texts are already empty.
    ListBox->clear();
}

} // namespace kryzel
