#pragma once

#include "widgets/DialogParts.h"

namespace kryzel {

class KeyAnimation;
class KeyEdit;

// Asks for the key-ring access password, typed twice; OK stores it in
// MainForm->KeyRingPassword. exec() gives 1 for OK, 2 for Cancel, Esc or the close box.
class TPasswordForm : public KeyDialog
{
    Q_OBJECT
public:
    explicit TPasswordForm(QWidget *owner);
    ~TPasswordForm() override;

    static constexpr int PasswordLimit = 20;

    void OKClicked();
    void CancelClicked();
    void TextChange();
    void HelpButtonClick();

public Q_SLOTS:
    void done(int result) override;

private:
    KeyEdit *Keyboard1 = nullptr;
    KeyEdit *Keyboard2 = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
};

} // namespace kryzel
