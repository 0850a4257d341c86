#pragma once

#include "platform/SecretBytes.h"
#include "platform/SecretText.h"

#include <QString>

#include <optional>

namespace kryzel {

// The current key as the windows see it: the window that frames them (the main window)
// holds its one copy, with the key-ring password and what was asked of the user in this
// run.
class KeyHost
{
public:
    virtual ~KeyHost() = default;

    // The current key (empty when there is none). setKey copies the given key; an empty
    // one drops the key.
    virtual const SecretBytes &KeyBytes() const = 0;
    virtual void setKey(const SecretBytes &key) = 0;
    virtual bool AskForKey(const std::optional<QString> &archiveName) = 0;
    virtual void FileClearKey() = 0;
    // The key-ring password (empty = not set).
    virtual SecretText &keyRingPassword() = 0;
    virtual void FilePasswordClear() = 0;
    // Whether the delete-after-use question was asked in this run.
    virtual bool deleteAfterUseAsked() const = 0;
    virtual void setDeleteAfterUseAsked(bool asked) = 0;
};

// The key host of the windows, from the moment its construction begins; nullptr when none.
KeyHost *keyHost();
void setKeyHost(KeyHost *host);

} // namespace kryzel
