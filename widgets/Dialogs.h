#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace kryzel {

// The platform message box of the program: caption "Kryzel", one icon, standard
// buttons. Every box goes through here so that it is logged and so tests can answer it.
QMessageBox::StandardButton messageBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Test hooks. A queued answer is given to the next box instead of showing it. With
// KRYZEL_BOX_ANSWER=default in the environment, every box and message window is
// answered with its default button at once (whole-process tests).
void setNextBoxAnswer(QMessageBox::StandardButton answer);
void clearBoxAnswers();
bool autoAnswerDialogs();

// Nobody is there to answer: the program closes for a termination signal or the end of
// the session. From then on every box and message window is logged and answered with
// its default button, so the exit never waits on one.
void setUnattended();

// The one seam for file and folder choosers; tests replace it.
struct FileChooser
{
    virtual ~FileChooser() = default;
    virtual QStringList openFiles(QWidget *parent, const QString &caption, const QString &folder,
                                  const QString &filter, bool multiple);
    // Several names, of files that exist or not yet (create or open).
    virtual QStringList openOrNewFiles(QWidget *parent, const QString &caption, const QString &folder,
                                       const QString &filter);
    virtual QString saveFile(QWidget *parent, const QString &caption, const QString &folder,
                             const QString &filter);
    virtual QString folder(QWidget *parent, const QString &caption, const QString &folder);
};

// Makes a chooser the toolkit's own kind, whose filters show their patterns
// ("Kryzel & Zip archives (*.kzd *.zip)") and match names in any letter case, as the
// program's extension test does ("NOTES.KZD" is listed too).
void prepareChooser(QFileDialog &dialog);

FileChooser &fileChooser();
// Installs a replacement (not owned); nullptr puts the standard chooser back.
void setFileChooser(FileChooser *chooser);

} // namespace kryzel
