#pragma once

#include "widgets/DialogParts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kryzel {

class KeyAnimation;
class KeyEdit;

// The key-entry dialog: five sources of a key on five tabs (keyboard, key ring, key
// file, smart card, swipe card). OK turns the active tab's source into the current key
// of the main window (MainForm->setKey); the dialog keeps no copy of it.
//
// Use (the caller has dropped the current key first):
//     TKeyForm form(MainForm, archiveName);   // or std::nullopt
//     form.exec();                            // 1 = OK, 2 = Cancel, Esc, close box
//     bool haveKey = !MainForm->KeyBytes().empty();
class TKeyForm : public KeyDialog
{
    Q_OBJECT
public:
    enum Tab { KeyboardTab = 0, KeyringTab = 1, FileTab = 2, SmartCardTab = 3, SwipeCardTab = 4 };

    // Caption "Enter key for <name>..." with a name, "Enter key..." without.
    TKeyForm(QWidget *owner, const std::optional<QString> &archiveName);
    // Caption "Enter key".
    explicit TKeyForm(QWidget *owner);
    ~TKeyForm() override;

    // The most bytes a key may have: 5 while International is on, else 56.
    int keyLimit() const { return m_keyLimit; }

    // The Keyring tab's list and controls.
    QListWidget *listBox() const { return ListBox; }
    QPushButton *okButton() const { return OKButton; }
    QPushButton *addButton() const { return AddButton; }
    QPushButton *editButton() const { return EditButton; }
    QPushButton *removeButton() const { return RemoveButton; }
    QAction *addItem() const { return Add1; }
    QAction *editItem() const { return Edit1; }
    QAction *removeItem() const { return Remove1; }
    // OK, Add, Edit, Remove and the pop-up menu's three items together.
    void setKeyRingControlsEnabled(bool enabled);
    // After the list was filled: with entries, the first is selected and Edit, Remove,
    // their menu items and OK are enabled; without, these five are disabled.
    void updateKeyRingList();
    // The row identifier of the selected entry (its text before the first tab); empty
    // with no entry selected or no such text.
    QString selectedRowId() const;
    // Where the key ring keeps the selected entry's row; false with no entry selected
    // or no row identifier.
    bool selectedPlace(std::int64_t *place) const;
    // The text of a list entry: the row identifier, a tab, the description.
    static QString listEntryText(const QString &rowId, const QString &comment);

    // Handlers.
    void OKButtonClick();
    void CancelButtonClick();
    void HelpButtonClick();
    void KeyboardChange();
    void FileChange();
    void SwipeCardChange();
    void BrowseFileClicked();
    void ReadCard();
    void SmartCardSettings();
    void TabChange(int index);
    void ListBoxDblClick();
    void TimerFired();
    void AddKeyClicked();
    void EditKeyClicked();
    void RemoveKeyClicked();

    // One attempt to read the card; true when it gave a key.
    [[nodiscard]] bool ReadSmartCard();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void setUp();
    void openKeyRingTab();
    // Fills the list from the key ring (opening or creating it first when asked) inside
    // the busy state and the progress bar; true when it succeeded.
    [[nodiscard]] bool listKeyRing(bool open);
    void clearPassword();
    void wipeKeyRingList();
    void wipeEntries();

    KeyAnimation *AnimatedImage1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    KeyEdit *Keyboard1 = nullptr;
    KeyEdit *Keyboard2 = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *EditButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QListWidget *ListBox = nullptr;
    QMenu *ListBoxPopupMenu = nullptr;
    QAction *Add1 = nullptr;
    QAction *Edit1 = nullptr;
    QAction *Remove1 = nullptr;
    QLineEdit *KeyFileName = nullptr;
    QPushButton *BrowseButton = nullptr;
    QPushButton *ReadyButton = nullptr;
    QPushButton *SettingsButton = nullptr;
    KeyEdit *SwipeCard = nullptr;
    QTimer *Timer1 = nullptr;

    int m_keyLimit = 56;
    bool m_tempest = false;
    QStringList m_history;   // the key-file chooser's history
};

} // namespace kryzel
