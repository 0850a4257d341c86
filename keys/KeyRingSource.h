#pragma once

#include "platform/SecretBytes.h"
#include "platform/SecretText.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kryzel {

// One entry of the key ring as the key dialog lists it.
struct KeyRingRow
{
    QString id;            // the row identifier's text
    QString description;
    std::int64_t place = 0;   // where the store keeps the row: one per row, also when
                              // rows share an identifier; names the row to take, edit
                              // or remove until the ring is next changed (a removal's
                              // compaction may move rows)
};
using KeyRingRows = std::vector<KeyRingRow>;

// Progress positions (0 to 100) of a key-ring operation.
using KeyRingProgress = std::function<void(int percent)>;

// Shows one entry for editing: true on OK, with the edited description and key (its
// Windows-1252 bytes) in place.
using KeyRingEditor = std::function<bool(QString *description, SecretBytes *key)>;

enum class [[nodiscard]] KeyRingStatus { Done, Failed, Cancelled };
enum class [[nodiscard]] KeyTaken { Key, NoKey, Failed };

// The key ring behind the key dialog's Keyring tab. It works on rows and reports its
// failures by message id; the dialog shows the list, asks, and brackets each call with
// the busy state and the progress bar.
class KeyRingSource
{
public:
    virtual ~KeyRingSource() = default;

    // Opens the key ring under the password, creating it when its file is missing, and
    // lists its rows. Failed with an empty password.
    [[nodiscard]] virtual KeyRingStatus OpenKeyRing(const SecretText &password, KeyRingRows *rows,
                                                    const KeyRingProgress &progress) = 0;
    // The readable rows; a row whose values cannot be read is left out.
    [[nodiscard]] virtual KeyRingStatus ListKeyRing(const SecretText &password, KeyRingRows *rows,
                                                    const KeyRingProgress &progress) = 0;
    // The whole "Key" value of the row at the place (the dialog cuts it to the key limit).
    // NoKey when the row is missing or cannot be read; Failed when the key ring cannot be
    // opened or the row holds no key.
    [[nodiscard]] virtual KeyTaken TakeKey(const SecretText &password, std::int64_t place, SecretBytes *key) = 0;
    [[nodiscard]] virtual KeyRingStatus AddKey(const SecretText &password, const QString &description,
                                               const SecretBytes &key, const KeyRingProgress &progress) = 0;
    // Reads the row, asks the editor, and stores what it gives. Cancelled when the editor
    // said no or the row could not be read without a kit failure.
    [[nodiscard]] virtual KeyRingStatus EditKey(const SecretText &password, std::int64_t place,
                                                const KeyRingEditor &editor, const KeyRingProgress &progress) = 0;
    // Deletes the row and compacts the file.
    [[nodiscard]] virtual KeyRingStatus RemoveKey(const SecretText &password, std::int64_t place) = 0;
};

// The source the key dialog uses; none until the program installs its key ring (then
// the tab asks for the password and opens nothing). Not owned.
KeyRingSource *keyRingSource();
void setKeyRingSource(KeyRingSource *source);

} // namespace kryzel
