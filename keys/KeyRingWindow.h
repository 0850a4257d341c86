#pragma once

#include "widgets/DialogParts.h"
#include "platform/SecretBytes.h"

#include <QString>

class QGroupBox;
class QLabel;

namespace kryzel {

class KeyAnimation;
class KeyEdit;

// Edits one key-ring entry: a description and a key. Add shows it empty; Edit fills it
// first with setEntry(). exec() gives 1 for OK, 2 for Cancel, Esc or the close box;
// after OK, comment() and keyText() (or keyBytes()) give what was entered. The entries
// themselves are emptied when the dialog closes.
class TKeyRingForm : public KeyDialog
{
    Q_OBJECT
public:
    explicit TKeyRingForm(QWidget *owner);
    ~TKeyRingForm() override;

    static constexpr int CommentLimit = 56;

    // Fills both entries (Edit). A key longer than the typing limit is kept whole.
    void setEntry(const QString &comment, const QString &key);

    // The note that only the first characters of a key are used, shown once a key
    // longer than the limit is typed or put in.
    QLabel *keyLengthNote() const { return KeyLengthNote; }

    // What the entries held when OK closed the dialog (before that: what they hold).
    QString comment() const;
    QString keyText() const;
    // The key as its Windows-1252 bytes; false when a character has none.
    bool keyBytes(SecretBytes *key) const;

    void OKClicked();
    void CancelClicked();
    void KeyChange();
    void HelpButtonClick();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void wipeEntries();
    void showKeyLengthNote();

    KeyEdit *Comment = nullptr;
    KeyEdit *Key = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
    QLabel *KeyLengthNote = nullptr;
    QGroupBox *m_group = nullptr;
    QString m_comment;
    QString m_key;
    bool m_closed = false;
};

} // namespace kryzel
