/*
 * Builds the step-by-step setup wizard on WizardDialog. It creates the same set of controls as the
 * Settings dialog, with wizard wording and no help contexts, and puts each on its own page of
 * text. The tool bar and short cut bar share one page, with a welcome page before the rest and a
 * finish page after. Once every page exists, the controls are loaded from the main form and the
 * bar rule is connected, then start begins the paging. CheckButtons enables Finish only on the
 * last page, and FinishButtonClick writes the controls back and ends with mrOk.
 */
#include "shell/SettingsWizardWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "shell/MainWindow.h"
#include "widgets/SoundEffect.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kryzel {
namespace {

// Module name given to guarded and to connectBarSelection for failures reported from here.
const QString kModule = QStringLiteral("SettingsWizardWindow");
// Help topic passed to WizardDialog for the whole wizard.
constexpr int kHelpTopic = 1000001264;

} // namespace

TSetupWizard::TSetupWizard(TMainForm *owner)
    : WizardDialog(owner, QStringLiteral("SetupWizard"), QStringLiteral("Welcome to Kryzel"), kHelpTopic)
    , m_form(owner)
{
    RxGIFAnimator1->setPicture(QStringLiteral("settings-wizard"));
    SettingsControls &c = m_controls;
    // Builds a two-item list with the off text first, so load and writeBack read item 0 as false
    // and item 1 as true.
    const auto two = [](const char *off, const char *on) { return QStringList{QString::fromLatin1(off), QString::fromLatin1(on)}; };
    // These groups get an empty hint and help context 0.
    c.Hints = new RadioGroup(QStringLiteral("Hints"), QStringLiteral("&Hints:"), two("Normal style", "Balloon style"), 1,
                             QString(), 0);
    c.Minimise = new RadioGroup(QStringLiteral("Minimise"), QStringLiteral("&Minimise:"), two("Task Bar", "System Tray"),
                                1, QString(), 0);
    c.Tempest = new RadioGroup(QStringLiteral("Tempest"), QStringLiteral("&Tempest:"),
                               two("Do not counter attacks", "Protect against attacks"), 1, QString(), 0);
    // Five items in three columns give two rows: Top and Bottom in the first column, Left and
    // Right in the second, Hide alone in the third. Hide stays item 4 to match ToolBarHide.
    c.ToolBar = new RadioGroup(QStringLiteral("ToolBar"), QStringLiteral("&Tool Bar at:"),
                               {QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                                QStringLiteral("Right"), QStringLiteral("Hide")},
                               3, QStringLiteral("Location of tool bar"), 0);
    // Three items in two columns give two rows: Left and Right in the first column, Hide in the
    // second, which keeps it at OutLookBarHide.
    c.OutLookBar = new RadioGroup(QStringLiteral("OutLookBar"), QStringLiteral("&Short Cut Bar at:"),
                                  {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Hide")}, 2,
                                  QStringLiteral("Location of Short Cut Bar"), 0);
    c.StatusBar = new RadioGroup(QStringLiteral("StatusBar"), QStringLiteral("&Status Bar"),
                                 two("Messages only", "Full details"), 1, QString(), 0);
    // Stored in the International field, although its object name and caption read
    // "Compatibility".
    c.International = new RadioGroup(QStringLiteral("Compatibility"), QStringLiteral("&Compatibility:"),
                                     two("Domestic full strength (448 bit)", "International standard"), 1, QString(), 0);
    c.Shredder = new RadioGroup(QStringLiteral("Shredder"), QStringLiteral("&Shredder:"),
                                two("Don't activate", "Start it up"), 1, QString(), 0);
    c.Passes = makePassesList(QString(), 0);
    c.DeleteAfterUse = new RadioGroup(QStringLiteral("DeleteAfterUse"), QStringLiteral("&Delete:"),
                                      two("Leave original file", "Delete after adding"), 1, QString(), 0);
    // The object names NotifyBeep and NotifyWindow differ from the Settings dialog's Beep and
    // MessageWindow.
    c.Beep = new RadioGroup(QStringLiteral("NotifyBeep"), QStringLiteral("B&eep:"),
                            two("Remain silent", "Beep when complete"), 1, QString(), 0);
    c.MessageWindow = new RadioGroup(QStringLiteral("NotifyWindow"), QStringLiteral("&Window:"),
                                     two("Don't show", "Display window"), 1, QString(), 0);
    c.Sound = new RadioGroup(QStringLiteral("Sound"), QStringLiteral("&Sounds:"), two("No sound", "Play sounds"), 1,
                             QString(), 0);

    // Each page takes a heading and its paragraphs. Controls added later go in before the last
    // item of the layout that addPage returns.
    addPage(QStringLiteral("Welcome to the Settings Wizard"),
            {QStringLiteral("The settings wizard is used to configure Kryzel to suit your personal preferences. Select "
                            "the Next button to continue or the Cancel button to exit.")});
    {
        QVBoxLayout *layout = addPage(QStringLiteral("Mouse Hints"),
                                      {QStringLiteral("Helpful hints are displayed at the mouse pointer when you move "
                                                      "over a control. Try positioning the mouse over this paragraph to "
                                                      "see a mouse hint in action."),
                                       QStringLiteral("Would you like to these hints to appear in the normal style small "
                                                      "box or a larger to read balloon style?")});
        // The widget at position 2 of this page's layout gets a sample tooltip. This rests on
        // addPage's item order and on that item being a widget.
        layout->itemAt(2)->widget()->setToolTip(QStringLiteral("Here's a mouse hint (or tool tip) being displayed"));
        // Inserting before the last item puts the control below the page's texts.
        layout->insertWidget(layout->count() - 1, c.Hints);
    }
    addControlPage(QStringLiteral("Minimise"),
                   {QStringLiteral("Kryzel can minimise to a small icon in the system tray at the bottom right hand "
                                   "corner of the screen or to the Task Bar at the base of the screen."),
                    QStringLiteral("Where would you like Kryzel to minimise to?")},
                   c.Minimise);
    addControlPage(QStringLiteral("Tempest"),
                   {QStringLiteral("It is possible to read keystrokes entered into your computer by means of Tempest "
                                   "equipment detecting screen changes and radiation."),
                    QStringLiteral("Would you like Kryzel to counter these attacks by rapidly changing the colours of "
                                   "any key entry fields?")},
                   c.Tempest);
    {
        // Both bar groups sit on this page, so the bar rule's enabling of one group and disabling
        // of the other show together.
        QVBoxLayout *layout = addPage(QStringLiteral("Tool Bar"),
                                      {QStringLiteral("Kryzel has a Tool Bar containing icons to access operations in a "
                                                      "manner faster than using the menus. You may view either the Tool "
                                                      "Bar or the Short Cut Bar."),
                                       QStringLiteral("Which Bar would you like to view and where would you like it "
                                                      "located?")});
        layout->insertWidget(layout->count() - 1, c.ToolBar);
        layout->insertWidget(layout->count() - 1, c.OutLookBar);
    }
    addControlPage(QStringLiteral("Status Bar"),
                   {QStringLiteral("Kryzel has a Status Bar at the base of the window which can display certain "
                                   "settings as well as informational messages."),
                    QStringLiteral("Would you like to display full information in the Status Bar?")},
                   c.StatusBar);
    addControlPage(QStringLiteral("Compatibility"),
                   {QStringLiteral("Archives made with the full strength version of Kryzel and with the International "
                                   "version can be opened by each other as long as the key is no longer than the "
                                   "International version allows. If you are using the International version - this "
                                   "setting is disabled."),
                    QStringLiteral("Would you like to use the full strength key lengths?")},
                   c.International);
    {
        QVBoxLayout *layout = addPage(QStringLiteral("Shredder"),
                                      {QStringLiteral("When Kryzel is running, any file dropped into the shredder folder "
                                                      "will be securely wiped and removed."),
                                       QStringLiteral("The shredder folder is located under the Kryzel folder and is "
                                                      "currently at:")});
        // The folder shown is userFolder() followed by string resource 1009. Plain-text format
        // keeps any characters in the path from being read as markup.
        ShredderFolder = new QLabel(userFolder() + loadString(1009));
        ShredderFolder->setObjectName(QStringLiteral("ShredderFolder"));
        ShredderFolder->setTextFormat(Qt::PlainText);
        ShredderFolder->setAlignment(Qt::AlignCenter);
        ShredderFolder->setWordWrap(true);
        ShredderFolder->setStyleSheet(QStringLiteral("color: navy"));
        makeBold(ShredderFolder);
        layout->insertWidget(layout->count() - 1, ShredderFolder);
        auto *question = new QLabel(QStringLiteral("Would you like to have the shredder running when Kryzel is started?"));
        question->setWordWrap(true);
        layout->insertWidget(layout->count() - 1, question);
        // The folder label, the question and the group go in one after another, each before the
        // last item, so they keep this order.
        layout->insertWidget(layout->count() - 1, c.Shredder);
    }
    {
        QVBoxLayout *layout = addPage(
            QStringLiteral("Passes When Wiping"),
            {QStringLiteral("When Kryzel securely deletes a file it writes data across the entire file a number of "
                            "times and then deletes it. The more times data is written the more the file is protected "
                            "from being recovered by 'undelete' utilities."),
             QStringLiteral("How many times would you like Kryzel to write data before the file is deleted?"),
             QStringLiteral("Note: The more passes - the more secure but processing time is lengthened.")});
        // The label's buddy makes its &P mnemonic move focus to the Passes list.
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QStringLiteral("&Passes:"));
        label->setBuddy(c.Passes);
        row->addWidget(label);
        row->addWidget(c.Passes);
        row->addStretch();
        // The row goes in at the same place as the controls on other pages, before the last item.
        layout->insertLayout(layout->count() - 1, row);
    }
    addControlPage(QStringLiteral("Delete After Use"),
                   {QStringLiteral("Kryzel can automatically delete a file after it has been added to an archive "
                                   "removing any trace of the file."),
                    QStringLiteral("Would you like to delete the original file after it has been added?")},
                   c.DeleteAfterUse);
    addControlPage(QStringLiteral("Beep When Completed"),
                   {QStringLiteral("Kryzel can notify you when an operation is completed by sounding a beep."),
                    QStringLiteral("Would you like Kryzel to beep when it completes an operation?")},
                   c.Beep);
    addControlPage(QStringLiteral("Message When Completed"),
                   {QStringLiteral("Kryzel can notify you when an operation is completed by displaying a message "
                                   "window."),
                    QStringLiteral("Would you like Kryzel to display a window when it completes an operation?")},
                   c.MessageWindow);
    addControlPage(QStringLiteral("Sounds"),
                   {QStringLiteral("Kryzel can play certain sounds when events occur. To hear these sounds you must "
                                   "have a sound card and speakers installed."),
                    QStringLiteral("Would you like to hear these sounds?")},
                   c.Sound);
    // The last page, where CheckButtons enables Finish.
    addPage(QStringLiteral("Finished"),
            {QStringLiteral("Thank you for taking the time to configure Kryzel. Remember, you can adjust these "
                            "settings at any time by clicking on the Settings icon on the Tool Bar."),
             QStringLiteral("Select the Finish button to adjust all settings and return.")});

    // Loading must wait until every control exists; the bar rule is connected only after it.
    guarded(kModule, __LINE__, [&] {
        c.load(*owner);
        c.connectBarSelection(this, kModule);
    });
    // Paging starts only after every page is added and the controls are loaded.
    start();
    centreOnScreen(this);
}

// Adds a page of texts with one control placed before the layout's last item.
void TSetupWizard::addControlPage(const QString &heading, const QStringList &texts, QWidget *control)
{
    QVBoxLayout *layout = addPage(heading, texts);
    layout->insertWidget(layout->count() - 1, control);
}

// The text is the shredder folder path set in the constructor.
QString TSetupWizard::shredderFolderText() const
{
    return ShredderFolder->text();
}

void TSetupWizard::CheckButtons()
{
    guarded(kModule, __LINE__, [&] {
        // The last page is the one at pageCount() - 1; e.g. with the 14 pages added here, only
        // page 13 enables Finish.
        const bool last = page() == pageCount() - 1;
        FinishButton->setEnabled(last);
        if (last)
            FinishButton->setFocus();
    });
}

void TSetupWizard::FinishButtonClick()
{
    // The close sound plays, writeBack runs between BeginBusy and EndBusy on the form, and
    // done(mrOk) then closes the wizard.
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Close);
        m_form->BeginBusy();
        m_controls.writeBack(*m_form);
        m_form->EndBusy();
        done(mrOk);
    });
}

} // namespace kryzel
