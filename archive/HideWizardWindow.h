#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QAction;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;

namespace kryzel {

class KeyAnimation;

// "File Hiding": the encrypted archives hidden in one Word or Excel document (the
// carrier, whose path is the caption). Lists them when shown, embeds, retrieves and
// deletes them through CompoundStorage; the carrier is open only inside each step.
//
// Use:
//     THideWizard wizard(MainForm, carrierPath);
//     wizard.exec();   // always 1 (Close, Esc)
class THideWizard : public QDialog
{
    Q_OBJECT
public:
    THideWizard(QWidget *owner, const QString &fileName);

    QString carrierPath() const { return m_carrier; }
    QListWidget *listBox() const { return ListBox; }
    QPushButton *embedButton() const { return EmbedButton; }
    QPushButton *retrieveButton() const { return RetrieveButton; }
    QPushButton *deleteButton() const { return DeleteButton; }
    QPushButton *okButton() const { return OKButton; }
    QPushButton *helpButton() const { return HelpButton; }
    QMenu *popupMenu() const { return PopupMenu1; }
    KeyAnimation *animation() const { return AnimatedImage1; }

    void EmbedButtonClick();
    void RetrieveButtonClick();
    void DeleteButtonClick();
    void OKButtonClick();
    void HelpButtonClick();
    void ListHiddenArchives();
    void UpdateButtons();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    // The selected entry's name (which may be empty); nothing when none is selected.
    std::optional<QString> selectedName() const;
    // Asks, as Extract does, whether what is there may be replaced; true on Yes.
    bool mayReplace(const QString &existing);
    // Runs a long step with the main window's busy state; the window's commands wait.
    template <typename F>
    void busy(F &&step);

    QString m_carrier;
    QGroupBox *GroupBox1 = nullptr;
    QListWidget *ListBox = nullptr;
    QPushButton *EmbedButton = nullptr;
    QPushButton *RetrieveButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *HelpButton = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Embed1 = nullptr;
    QAction *Retrieve1 = nullptr;
    QAction *Delete1 = nullptr;
    bool m_shown = false;
    bool m_working = false;
};

} // namespace kryzel
