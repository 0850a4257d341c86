/*
 * Shared helpers for both transfer dialogs. They build the memo and the group-box frame, read and
 * overwrite memo text, and move text to and from the clipboard. copyTransferText writes plain
 * text, while copySecretText also adds a hint entry that marks the data as secret.
 */
#include "transfer/TransferWindowParts.h"

#include "platform/SecretBytes.h"
#include "widgets/DialogParts.h"

#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace kryzel {

// The hint is split at its first '|'. For example, "Enter text to be encrypted|" gives that phrase
// as the tool tip and an empty status tip. Without a bar, left(-1) keeps the whole hint as the
// tool tip.
QPlainTextEdit *makeTransferMemo(QWidget *parent, const QString &objectName, const QString &hint)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(objectName);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    memo->setToolTip(hint.left(bar));
    memo->setStatusTip(bar < 0 ? QString() : hint.mid(bar + 1));
    return memo;
}

Qt::WindowFlags transferWindowFlags()
{
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;
}

// The box is height-8 high and the memo height-38. The button panel runs from x 302 with width 83,
// ending at the fixed width of 385.
TransferFrame buildTransferFrame(QDialog *dialog, const QString &caption, int height, int helpTopic,
                                 const QString &boxCaption, const QString &memoName, const QString &hint,
                                 int memoHelp)
{
    dialog->setWindowTitle(caption);
    dialog->setFixedSize(385, height);
    setHelpContext(dialog, helpTopic);
    TransferFrame frame;
    frame.box = new QGroupBox(boxCaption, dialog);
    frame.box->setObjectName(QStringLiteral("Box1"));
    frame.box->setGeometry(6, 2, 293, height - 8);
    frame.memo = makeTransferMemo(frame.box, memoName, hint);
    frame.memo->setGeometry(10, 20, 273, height - 38);
    setHelpContext(frame.memo, memoHelp);
    frame.buttons = new QWidget(dialog);
    frame.buttons->setObjectName(QStringLiteral("ButtonPanel"));
    frame.buttons->setGeometry(302, 0, 83, height);
    return frame;
}

QString memoText(const QPlainTextEdit *memo)
{
    // toPlainText would turn non-breaking spaces into plain ones.
    QString text = memo->document()->toRawText();
    // Both separators become '\n', so the result has plain LF line ends.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool memoHasText(const QPlainTextEdit *memo)
{
    return !memo->document()->isEmpty();
}

// characterCount includes one closing paragraph separator, hence the minus 1. Undo is switched off
// and its stacks cleared so that no earlier text can be restored. The text is overwritten with as
// many 'x' characters before the clear, and the undo setting is then put back.
void wipeMemo(QPlainTextEdit *memo)
{
    QTextDocument *document = memo->document();
    const int length = document->characterCount() - 1;
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->clearUndoRedoStacks();
    if (length > 0) {
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.insertText(QString(length, QLatin1Char('x')));
    }
    document->clear();
    document->setUndoRedoEnabled(undo);
}

void wipeOwnText(QString &text)
{
    // The buffer is zeroed only when it is not shared with another QString; in every case the
    // variable ends up empty.
    if (!text.isEmpty() && text.isDetached())
        secureZero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text = QString();
}

void copyTransferText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void copySecretText(const QString &text)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the QMimeData object.
    QGuiApplication::clipboard()->setMimeData(mime);
}

QString clipboardText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Returns an empty string when the clipboard holds no text.
    if (!mime || !mime->hasText())
        return QString();
    return mime->text();
}

} // namespace kryzel
