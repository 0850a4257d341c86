#pragma once

#include <QDialog>
#include <QStringList>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace kryzel {

class KeyAnimation;
class TDropFile;

// The Wipe Wizard: three pages ("Welcome", "File", "Finished") that gather a list of
// files to wipe. It wipes nothing itself: closed with Finish (accepted), its opener
// wipes the list.
class TWipeWizard : public QDialog
{
    Q_OBJECT
public:
    enum Page { WelcomePage = 0, FilePage = 1, FinishedPage = 2 };

    explicit TWipeWizard(QWidget *owner);
    ~TWipeWizard() override;

    QListWidget *ListBox = nullptr;
    QPushButton *NextButton = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *FinishButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QMenu *OperationPopup = nullptr;
    QAction *Add1 = nullptr;
    QAction *Remove1 = nullptr;
    TDropFile *DropFile = nullptr;

    QStringList entries() const;
    int currentPage() const;
    // The folder the next Add opens in.
    QString nextAddFolder() const;

    void NextButtonClick();
    void BackButtonClick();
    void Finished();
    void CancelClicked();
    void AddClicked();
    void RemoveClicked();
    void ExplorerDroppedFile(TDropFile *sender, const QString &fileWithPath, const QString &fileName,
                             const QString &extension);
    void ExplorerDroppedUnnamedFile(TDropFile *sender, const QByteArray &nativePath, const QString &shownPath);

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void OperationPopUp();
    void UpdateButtons();
    void CheckButtons();
    void setPage(int page);

    QStackedWidget *Notebook = nullptr;
    KeyAnimation *Picture = nullptr;
    QStringList m_history;
};

} // namespace kryzel
