#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;

namespace kryzel {

class KeyAnimation;
class TDropFile;

// The list both wipe windows gather: full paths in the order they were added. A path
// is taken only when it names an existing file and is not listed yet; two entries are
// the same when their folders resolve to one and their names are equal (letter case
// counts; a link and the file it names are two entries). Selects the first entry. True when the path was added.
bool addToWipeList(QListWidget *list, const QString &path);
// Asks whether to remove the selected entry and removes it on Yes; then selects the
// first entry. True when an entry was removed.
bool removeFromWipeList(QWidget *parent, QListWidget *list);
QStringList wipeListEntries(const QListWidget *list);

// The folder an Add opens in: that of the first file the last accepted Add chose (the
// history), else the home folder.
QString wipeAddFolder(const QStringList &history);
// An Add, busy: shows the file chooser in that folder (the history is emptied), adds
// every chosen file as addToWipeList does, in the chooser's order, and remembers the
// first chosen file in the history.
void addFromFileChooser(QWidget *parent, QListWidget *list, QStringList &history);

// Wipes the files in order, busy and with the main window's progress bar, letting
// events through between files and between passes; failures are shown by the wipe
// routine and the loop goes on. A close of the main window asked meanwhile stops the
// wipe before its next pass: the file under way and the rest are kept, and the user is
// told which. Plays "Shred" at the end (always, or only with the Sound setting on).
// A link is removed but what it names is not wiped: the user is told so. The
// completion notice comes only when a file was wiped. Returns how many files (not
// links) are gone afterwards.
int wipeWithProgress(const QStringList &paths, bool shredWhateverSound);

// The Wipe Files dialog: gathers files from a file chooser and from drops anywhere on
// the window, and wipes them on OK.
class TWipeForm : public QDialog
{
    Q_OBJECT
public:
    explicit TWipeForm(QWidget *owner);
    ~TWipeForm() override;

    QListWidget *ListBox = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
    QMenu *OperationPopup = nullptr;
    QAction *Add1 = nullptr;
    QAction *Remove1 = nullptr;
    TDropFile *DropFile1 = nullptr;

    QStringList entries() const { return wipeListEntries(ListBox); }
    bool isWiping() const { return m_wiping; }
    // The folder the next Add opens in.
    QString nextAddFolder() const;

    void AddButtonClicked();
    void RemoveButtonClicked();
    void OKButtonClick();
    void CancelButtonClick();
    void HelpButtonClick();
    void ExplorerDroppedFile(TDropFile *sender, const QString &fileWithPath, const QString &fileName,
                             const QString &extension);
    void ExplorerDroppedUnnamedFile(TDropFile *sender, const QByteArray &nativePath, const QString &shownPath);

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void UpdateButtons();
    void setControlsEnabled(bool enabled);

    QGroupBox *Box1 = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
    QStringList m_history;
    bool m_wiping = false;
};

} // namespace kryzel
