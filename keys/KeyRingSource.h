#pragma once

#include "platform/SecretBytes.h"

#include <QString>

namespace kryzel {

class TKeyForm;

// The key ring behind the key dialog's Keyring tab. The dialog does the tab's own part
// (disabling its controls, asking for the key-ring password, clearing the password when
// opening fails, enabling the controls, the focus, the "Click" of each command); the
// source does the database work on the dialog's list (TKeyForm::listBox(),
// TKeyForm::updateKeyRingList()).
class KeyRingSource
{
public:
    virtual ~KeyRingSource() = default;

    // With MainForm->KeyRingPassword set: opens the key ring, creating it when missing,
    // and lists its entries into the dialog's list. True when it failed.
    virtual bool OpenKeyRing(TKeyForm &form) = 0;

    // Reads the "Key" value of the row with this identifier into *key; the dialog cuts
    // it to the key limit. True when the failure must be reported (message 1187 then
    // follows); false with an empty key ends silently with no key.
    virtual bool TakeKey(const QString &rowId, SecretBytes *key) = 0;

    // The Add, Edit and Remove commands of the buttons and the pop-up menu, after the
    // dialog has played "Click".
    virtual void AddKey(TKeyForm &form) = 0;
    virtual void EditKey(TKeyForm &form) = 0;
    virtual void RemoveKey(TKeyForm &form) = 0;
};

// The source the key dialog uses; none until the key ring installs one (then the tab
// asks for the password and opens nothing). Not owned.
KeyRingSource *keyRingSource();
void setKeyRingSource(KeyRingSource *source);

} // namespace kryzel
