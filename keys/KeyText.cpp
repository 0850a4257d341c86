#include "keys/KeyText.h"

#include "platform/Cp1252.h"

#include <QByteArray>

namespace kryzel {

bool keyTextHolds(const QString &text)
{
    for (QChar c : text) {
        if (!cp1252Holds(c))
            return false;
    }
    return true;
}

bool keyTextToBytes(const QString &text, SecretBytes *key)
{
    key->clear();
    QByteArray bytes;
    if (!toCp1252(text, &bytes))
        return false;
    if (!bytes.isEmpty()) {
        key->assign(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
        secureZero(bytes.data(), std::size_t(bytes.size()));
    }
    return true;
}

bool zeroOwnedText(QString &text)
{
    // Filling a shared text would detach it and overwrite a fresh copy, leaving the
    // original characters where they were: only storage this text owns alone is reached.
    if (text.isEmpty() || !text.isDetached())
        return false;
    secureZero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    return true;
}

void wipeText(QString &text)
{
    zeroOwnedText(text);
    text = QString();
}

} // namespace kryzel
