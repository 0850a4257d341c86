#pragma once

#include <QDialog>

class QPushButton;

namespace kryzel {

// The Wizard Master: chooses one of the four wizards; the modal result names it
// (1 Archive, 3 Transfer, 4 Wipe, 8 Settings; 2 when closed without a choice).
class TWizardMaster : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ArchiveResult = 1;
    static constexpr int CloseResult = 2;
    static constexpr int TransferResult = 3;
    static constexpr int WipeResult = 4;
    static constexpr int SettingsResult = 8;

    explicit TWizardMaster(QWidget *owner);

    QPushButton *archiveButton() const { return ArchiveWizardButton; }
    QPushButton *transferButton() const { return TransferWizardButton; }
    QPushButton *wipeButton() const { return WipeWizardButton; }
    QPushButton *settingsButton() const { return SettingsWizardButton; }
    QPushButton *closeButton() const { return CloseButton; }

    // Esc and the window's own close end it like the Close button.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void WizardSelected(int result);
    void CloseButtonClick();

    QPushButton *ArchiveWizardButton = nullptr;
    QPushButton *TransferWizardButton = nullptr;
    QPushButton *WipeWizardButton = nullptr;
    QPushButton *SettingsWizardButton = nullptr;
    QPushButton *CloseButton = nullptr;
};

} // namespace kryzel
