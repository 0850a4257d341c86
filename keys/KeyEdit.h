#pragma once

#include <QLineEdit>

namespace kryzel {

// An entry whose typing is limited: a keystroke that makes the text longer than the
// limit and longer than it was is refused, a paste keeps what fits, and (for key texts)
// any character without a Windows-1252 byte is refused. A text the program sets is kept
// whole, whatever its length, so a stored key longer than the typing limit is shown and
// returned as it is.
class KeyEdit : public QLineEdit
{
    Q_OBJECT
public:
    KeyEdit(QWidget *parent, int typingLimit, bool keyText);

    int typingLimit() const { return m_limit; }
    void setTypingLimit(int limit) { m_limit = limit; }

    // Sets the text as the program's, exempt from the typing limit. Hides
    // QLineEdit::setText so that calls through this class keep the entry's checks sound.
    void setText(const QString &text);

    // Empties the entry and its undo history.
    void wipe();

Q_SIGNALS:
    // Typing or a paste went past the typing limit and was refused or cut.
    void limitReached();

private:
    friend class KeyEditValidator;
    int m_limit;
    bool m_keyText;
    bool m_programSets = false;
    qsizetype m_lastLength = 0;
};

} // namespace kryzel
