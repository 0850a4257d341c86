#include "keys/KeyEdit.h"

#include "keys/KeyText.h"

#include <QValidator>

namespace kryzel {

class KeyEditValidator : public QValidator
{
public:
    explicit KeyEditValidator(KeyEdit *edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString &input, int &) const override
    {
        if (m_edit->m_programSets)
            return Acceptable;
        if (m_edit->m_keyText && !keyTextHolds(input))
            return Invalid;
        if (input.size() > m_edit->m_limit && input.size() > m_edit->m_lastLength)
            return Invalid;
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
