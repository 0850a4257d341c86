#include "keys/KeyEdit.h"

#include "keys/KeyText.h"

#include <QValidator>

#include <algorithm>

namespace kryzel {

class KeyEditValidator : public QValidator
{
public:
    explicit KeyEditValidator(KeyEdit *edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString &input, int &pos) const override
    {
        if (m_edit->m_programSets)
            return Acceptable;
        if (m_edit->m_keyText && !keyTextHolds(input))
            return Invalid;
        const qsizetype room = std::max<qsizetype>(m_edit->m_limit, m_edit->m_lastLength);
        if (input.size() > room) {
            // What was just put in ends at the cursor: a paste keeps what fits, as a
            // length-limited entry does; a keystroke past the limit is refused.
            const qsizetype excess = input.size() - room;
            const qsizetype added = input.size() - m_edit->m_lastLength;
            Q_EMIT m_edit->limitReached();
            if (added <= excess || pos < excess)
                return Invalid;
            input.remove(pos - excess, excess);
            pos -= int(excess);
        }
        return Acceptable;
    }

private:
    KeyEdit *m_edit;
};

KeyEdit::KeyEdit(QWidget *parent, int typingLimit, bool keyText)
    : QLineEdit(parent), m_limit(typingLimit), m_keyText(keyText)
{
    setValidator(new KeyEditValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { m_lastLength = text.size(); });
}

void KeyEdit::setText(const QString &text)
{
    m_programSets = true;
    QLineEdit::setText(text);
    m_programSets = false;
    m_lastLength = QLineEdit::text().size();
}

void KeyEdit::wipe()
{
    // Once the entry has let its text go, this copy may be the last owner: zero it.
    QString old = QLineEdit::text();
    setText(QString());
    wipeText(old);
}

} // namespace kryzel
