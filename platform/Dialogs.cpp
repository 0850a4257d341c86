/*
 * Routes the program's message boxes and file choosers through one place so that they can be
 * answered without a person. messageBox logs each box's text and then takes, in order, a queued
 * answer from setNextBoxAnswer, an automatic default when setUnattended was called or
 * KRYZEL_BOX_ANSWER is "default", or else a real application-modal box. The file dialogs go
 * through fileChooser(), which returns the object given to setFileChooser or a built-in one, and
 * every filter passed to them is first made blind to letter case.
 */
#include "platform/Dialogs.h"

#include "platform/EventLog.h"
#include "resources/Strings.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QFileDialog>

#include <deque>

namespace kryzel {
namespace {

// Answers queued for the coming boxes, used first in, first out; each box consumes at most one.
std::deque<QMessageBox::StandardButton> &answers()
{
    static std::deque<QMessageBox::StandardButton> queue;
    return queue;
}

// Set by setFileChooser; when null, fileChooser() falls back to its own static instance, so a set
// chooser must outlive its use.
FileChooser *gChooser = nullptr;

// With no default button given, the first of Ok, Yes, No and Cancel present in the buttons wins:
// Yes|No gives Yes. With none of those present, Ok is returned even though that box never offered
// it.
QMessageBox::StandardButton defaultOf(QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
        if (buttons & b)
            return b;
    }
    return QMessageBox::Ok;
}

} // namespace

void setNextBoxAnswer(QMessageBox::StandardButton answer)
{
    answers().push_back(answer);
}

void clearBoxAnswers()
{
    answers().clear();
}

namespace {
bool s_unattended = false;
}

void setUnattended()
{
    s_unattended = true;
}

bool autoAnswerDialogs()
{
    return s_unattended || qEnvironmentVariable("KRYZEL_BOX_ANSWER") == QLatin1String("default");
}

QMessageBox::StandardButton messageBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    logEvent(QStringLiteral("box"), text);
    // A queued answer is returned even when it is not among the box's buttons, and it takes
    // priority over the unattended setting.
    if (!answers().empty()) {
        const auto answer = answers().front();
        answers().pop_front();
        return answer;
    }
    if (autoAnswerDialogs())
        return defaultOf(buttons, defaultButton);
    // exec() blocks in a nested event loop until the box is closed; its result is the button that
    // was pressed, cast back to the enum.
    QMessageBox box(icon, loadString(1000), text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

// Rewrites each letter in the pattern part of every ";;"-separated filter as a bracket pair, so
// that the dialog matches either case: "Archives (*.kzd)" becomes "Archives (*.[kK][zZ][dD])". An
// entry whose last "(" has no ")" at its very end is kept unchanged.
QString caseBlindFilter(const QString &filter)
{
    QStringList out;
    for (const QString &one : filter.split(QStringLiteral(";;"))) {
        const qsizetype open = one.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !one.endsWith(QLatin1Char(')'))) {
            out << one;
            continue;
        }
        QString patterns;
        // The text between the last "(" and the final ")", with neither included.
        for (const QChar c : one.mid(open + 1, one.size() - open - 2)) {
            if (c.isLetter() && c.toLower() != c.toUpper())
                patterns += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
            else
                patterns += c;
        }
        // HideNameFilterDetails is set on every dialog here, so the bracket patterns are not shown
        // to the user.
        out << one.left(open + 1) + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

QStringList FileChooser::openFiles(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter, bool multiple)
{
    const QFileDialog::Options options = QFileDialog::HideNameFilterDetails;
    if (multiple)
        return QFileDialog::getOpenFileNames(parent, caption, folder, caseBlindFilter(filter), nullptr, options);
    const QString one = QFileDialog::getOpenFileName(parent, caption, folder, caseBlindFilter(filter), nullptr, options);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QStringList FileChooser::openOrNewFiles(QWidget *parent, const QString &caption, const QString &folder,
                                        const QString &filter)
{
    // Qt's own dialog is used rather than the platform's, so that it can be changed below. AnyFile
    // accepts names that do not exist yet, and ExtendedSelection on its item views lets several
    // files be picked at once.
    QFileDialog dialog(parent, caption, folder, caseBlindFilter(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

QString FileChooser::saveFile(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter)
{
    // Overwrite is not confirmed here, so any such question is left to the caller.
    return QFileDialog::getSaveFileName(parent, caption, folder, caseBlindFilter(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
}

QString FileChooser::folder(QWidget *parent, const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

FileChooser &fileChooser()
{
    static FileChooser standard;
    return gChooser ? *gChooser : standard;
}

void setFileChooser(FileChooser *chooser)
{
    gChooser = chooser;
}

} // namespace kryzel
