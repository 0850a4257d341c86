#pragma once

#include "widgets/WizardDialog.h"

#include <QString>
#include <QStringList>

class QButtonGroup;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;

namespace kryzel {

class TDropFile;

// The Archive Wizard: collects an archive's type, name, key (through the key dialog)
// and the files to add, and hands them back. It touches no archive and no file.
class TArchiveWizard : public WizardDialog
{
    Q_OBJECT
public:
    enum Page { Welcome = 0, TypePage = 1, FileName = 2, KeyPage = 3, Files = 4, Finished = 5 };

    explicit TArchiveWizard(QWidget *owner);
    ~TArchiveWizard() override;

    // What the opener reads after OK: the archive path (".kzd" or ".zip") and the
    // files to add, in list order.
    QString archiveName() const;
    QStringList files() const;

    // 0 = encrypted archive, 1 = zip archive.
    int type() const;
    void setType(int type);

    QPushButton *browseButton() const { return BrowseButton; }
    QPushButton *keyWizardButton() const { return KeyWizardButton; }
    QPushButton *addButton() const { return AddButton; }
    QPushButton *removeButton() const { return RemoveButton; }
    QListWidget *listBox() const { return ListBox; }
    QMenu *popupMenu() const { return PopupMenu1; }
    QAction *removeItem() const { return Remove1; }
    TDropFile *dropFile() const { return DropFile1; }

    // The page that follows or precedes a page for the chosen type; -1 = none.
    int GetNextPage(int current) const override;
    int GetPriorPage(int current) const override;

    // The command handlers (also run by the buttons and the pop-up menu).
    void BrowseButtonClick();
    void KeyWizardButtonClick();
    void AddButtonClick();
    void RemoveButtonClick();
    void ExplorerDroppedFile(TDropFile *sender, const QString &fileWithPath, const QString &fileName,
                             const QString &extension);
    void PopUpDisplay();

private:
    void CheckButtons() override;
    void UpdateRemoveControls();
    void selectFirst();
    // Adds a path unless it is no existing file, the archive itself, already listed, or
    // its name would collide inside the archive with a listed file's. False when it was
    // not added.
    bool addPath(const QString &path);
    // Whether the file of this path is on the list.
    bool isListed(const QString &path) const;
    QButtonGroup *Type = nullptr;
    QRadioButton *TypeEncrypted = nullptr;
    QRadioButton *TypeZip = nullptr;
    QLabel *Warning = nullptr;
    QLabel *ArchiveName = nullptr;
    QPushButton *BrowseButton = nullptr;
    QPushButton *KeyWizardButton = nullptr;
    QListWidget *ListBox = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Add1 = nullptr;
    QAction *Remove1 = nullptr;
    TDropFile *DropFile1 = nullptr;

    // The history lists of the two archive-name dialogs and the files dialog.
    QStringList m_kzdHistory;
    QStringList m_zipHistory;
    QStringList m_openHistory;
};

// The extension of a path as the wizard compares it: from the last "." of the file
// name on; empty when there is none or the name ends in ".".
QString wizardExtension(const QString &path);

} // namespace kryzel
