#pragma once

#include "widgets/DialogParts.h"

class QLineEdit;

namespace kryzel {

class KeyAnimation;

// Edits the SmartCardName setting, the name of the card reader. exec() gives 1 for OK
// (the name is stored), 2 for Cancel, Esc or the close box.
class TSmartCardSettingsForm : public KeyDialog
{
    Q_OBJECT
public:
    explicit TSmartCardSettingsForm(QWidget *owner);

    void FormShow();
    void NameChange();
    void OKClicked();
    void CancelClicked();
    void HelpButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *Name = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
};

} // namespace kryzel
