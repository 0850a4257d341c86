/*
 * Message boxes and file choosers for the windows. messageBox logs each text, then answers from a
 * first-in, first-out queue of scripted answers. When the queue is empty it uses the default
 * button in unattended mode or when an environment variable asks for it, and only otherwise shows
 * a real application-modal box. The chooser methods use Qt's non-native dialog with wider columns
 * and a minimum size. fileChooser() returns a replacement set with setFileChooser, or else a
 * built-in standard chooser.
 */
#include "widgets/Dialogs.h"

#include "platform/EventLog.h"
#include "resources/Strings.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QTreeView>
#include <QScreen>
#include <QHeaderView>

#include <deque>

namespace kryzel {
namespace {

std::deque<QMessageBox::StandardButton> &answers()
{
    // Created on first use. Every box takes one answer from the front, whatever buttons it shows.
    static std::deque<QMessageBox::StandardButton> queue;
    return queue;
}

FileChooser *gChooser = nullptr;

QMessageBox::StandardButton defaultOf(QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // Used only when no default is given. For example, buttons Yes and No with no default give
    // Yes.
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
        if (buttons & b)
            return b;
    }
    // None of the four buttons above is present, so Ok is returned.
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
    // Also true when KRYZEL_BOX_ANSWER is exactly "default". Setting unattended mode cannot be
    // undone.
    return s_unattended || qEnvironmentVariable("KRYZEL_BOX_ANSWER") == QLatin1String("default");
}

QMessageBox::StandardButton messageBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    // The text is logged before any answer, so scripted and automatic answers show up in the log
    // too.
    logEvent(QStringLiteral("box"), text);
    if (!answers().empty()) {
        const auto answer = answers().front();
        answers().pop_front();
        return answer;
    }
    if (autoAnswerDialogs())
        return defaultOf(buttons, defaultButton);
    QMessageBox box(icon, loadString(1000), text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    // exec() returns the StandardButton value of the clicked button.
    return static_cast<QMessageBox::StandardButton>(result);
}

void prepareChooser(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Clearing this flag removes case sensitivity from the chooser's QDir filter.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // Size, Type and Date show whole; the names take the rest of the list.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    // For example, a 640 by 480 dialog becomes 800 by 500. On an available area of 1024 by 540 it
    // is then bounded to 984 by 480, giving 800 by 480.
    QSize size = dialog.size().expandedTo(QSize(800, 500));
    if (const QScreen *screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    dialog.resize(size);
}

namespace {

// What the user chose; nothing when the chooser was cancelled.
QStringList chosenFiles(QFileDialog &dialog)
{
    // A modal run. Cancel, Esc or closing returns an empty list.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace

QStringList FileChooser::openFiles(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter, bool multiple)
{
    QFileDialog dialog(parent, caption, folder, filter);
    prepareChooser(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return chosenFiles(dialog);
}

QStringList FileChooser::openOrNewFiles(QWidget *parent, const QString &caption, const QString &folder,
                                        const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    prepareChooser(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // AnyFile accepts a typed name for a file that does not exist yet, and extended selection lets
    // several existing files be picked.
    for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return chosenFiles(dialog);
}

QString FileChooser::saveFile(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    prepareChooser(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing file is returned without asking before overwriting it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList chosen = chosenFiles(dialog);
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString FileChooser::folder(QWidget *parent, const QString &caption, const QString &folder)
{
    // The static Qt helper is used here, so prepareChooser's non-native option and sizing do not
    // apply to choosing a folder.
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

FileChooser &fileChooser()
{
    static FileChooser standard;
    // With no replacement set, or after setFileChooser(nullptr), the built-in chooser is used. A
    // replacement is not owned by this code.
    return gChooser ? *gChooser : standard;
}

void setFileChooser(FileChooser *chooser)
{
    gChooser = chooser;
}

} // namespace kryzel
