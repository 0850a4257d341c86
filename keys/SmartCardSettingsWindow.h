#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kryzel {

class KeyAnimation;

// Edits the SmartCardName setting, the name of the card reader. exec() gives 1 for OK
// (the name is stored), 2 for Cancel, Esc or the close box.
class TSmartCardSettingsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSmartCardSettingsForm(QWidget *owner);

    void FormShow();
    void NameChange();
    void OKClicked();
    void CancelClicked();
    void HelpButtonClick();

public Q_SLOTS:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *Name = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
};

} // namespace kryzel
