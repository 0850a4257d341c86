#pragma once

#include <QString>
#include <Qt>

class QDialog;
class QGroupBox;
class QPlainTextEdit;
class QWidget;

namespace kryzel {

// The transfer windows' memo: word wrap, a vertical scroll bar, the hint's short part
// as its tool tip and the long part for the status bar.
QPlainTextEdit *makeTransferMemo(QWidget *parent, const QString &objectName, const QString &hint);

// The frame shared by the To and From windows: a fixed dialog with the system menu and
// context help, the group box "Box1" with its memo on the left and the panel
// "ButtonPanel" for the button column on the right.
struct TransferFrame
{
    QGroupBox *box = nullptr;
    QPlainTextEdit *memo = nullptr;
    QWidget *buttons = nullptr;
};
Qt::WindowFlags transferWindowFlags();
TransferFrame buildTransferFrame(QDialog *dialog, const QString &caption, int height, int helpTopic,
                                 const QString &boxCaption, const QString &memoName, const QString &hint,
                                 int memoHelp);

// The memo's text as typed: paragraph ends as "\n", non-breaking spaces kept.
QString memoText(const QPlainTextEdit *memo);
// A memo "has text" when it is not empty.
bool memoHasText(const QPlainTextEdit *memo);

// Empties the memo when its window closes: the text is replaced by filler of the same
// length first, the undo and redo history (which holds every typed text) goes with it.
void wipeMemo(QPlainTextEdit *memo);
// Zeroes a text's characters where its storage is its own alone, then lets it go.
void wipeOwnText(QString &text);

// Puts the transfer text on the clipboard as it was written (CR LF line ends).
void copyTransferText(const QString &text);
// Puts decrypted text on the clipboard, marked so clipboard managers keep no copy.
void copySecretText(const QString &text);
// The clipboard's text, empty when it holds none (nothing, or only a picture).
QString clipboardText();

} // namespace kryzel
