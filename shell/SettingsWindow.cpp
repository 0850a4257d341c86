/*
 * Builds the tabbed Settings dialog. It creates every RadioGroup and the Passes list into a
 * SettingsControls, places them on six pages and adds a narrow column of OK, Cancel and Help
 * buttons over an animation. The controls are then loaded from the main form and the bar rule is
 * connected, both inside guarded. OK writes the controls back between BeginBusy and EndBusy and
 * ends with mrOk. Cancel, Esc and the close box end with mrCancel, and Ctrl+Tab turns the pages
 * from anywhere in the dialog.
 */
#include "shell/SettingsWindow.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "widgets/SoundEffect.h"
#include "widgets/WizardDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kryzel {
namespace {

// Module name given to guarded and to connectBarSelection, so that failures reported from here
// carry it.
const QString kModule = QStringLiteral("SettingsWindow");
// Help topic set as the dialog's helpContext and opened by the Help button.
constexpr int kHelpTopic = 1000000848;

// Order matters: load and writeBack read item 0 as false and item 1 as true.
QStringList noYes()
{
    return {QStringLiteral("No"), QStringLiteral("Yes")};
}

QStringList offOn()
{
    return {QStringLiteral("Off"), QStringLiteral("On")};
}

} // namespace

TSettingsWizard::TSettingsWizard(TMainForm *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                         | Qt::WindowContextHelpButtonHint)
    , m_form(owner)
{
    setObjectName(QStringLiteral("SettingsWizard"));
    setWindowTitle(QStringLiteral("Settings"));
    setProperty("helpContext", kHelpTopic);
    // This is only a floor; the final size comes from fixSizeToContents at the end of the
    // constructor.
    setMinimumSize(416, 211);

    SettingsControls &c = m_controls;
    // The number after the hint becomes the group's helpContext property, and one column stacks
    // the items.
    c.Hints = new RadioGroup(QStringLiteral("Hints"), QStringLiteral("&Mouse hints:"),
                             {QStringLiteral("Normal style"), QStringLiteral("Balloon style")}, 1,
                             QStringLiteral("Appearance of helpful hints"), 1000001280);
    c.Minimise = new RadioGroup(QStringLiteral("Minimise"), QStringLiteral("Mi&nimise to:"),
                                {QStringLiteral("Task bar"), QStringLiteral("System tray")}, 1,
                                QStringLiteral("Location of icon when minimised"), 1000001296);
    c.Tempest = new RadioGroup(QStringLiteral("Tempest"), QStringLiteral("T&empest:"), offOn(), 1,
                               QStringLiteral("Controls flashing colours in key entry field"), 1000001312);
    c.StatusBar = new RadioGroup(QStringLiteral("StatusBar"), QStringLiteral("&Status Bar:"),
                                 {QStringLiteral("Message only"), QStringLiteral("Full details")}, 1,
                                 QStringLiteral("Information shown in status bar"), 1000001344);
    // Five items in two columns give three rows: Top, Bottom and Left in the first column, Right
    // and Hide in the second. Hide must stay item 4 to match ToolBarHide.
    c.ToolBar = new RadioGroup(QStringLiteral("ToolBar"), QStringLiteral("&Tool Bar at:"),
                               {QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                                QStringLiteral("Right"), QStringLiteral("Hide")},
                               2, QStringLiteral("Location of tool bar"), 1000001328);
    // Hide is item 2, matching OutLookBarHide.
    c.OutLookBar = new RadioGroup(QStringLiteral("OutLookBar"), QStringLiteral("Short C&ut Bar at:"),
                                  {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Hide")}, 1,
                                  QStringLiteral("Location of Short Cut Bar"), 1000001328);
    c.International = new RadioGroup(QStringLiteral("International"), QStringLiteral("&International:"),
                                     {QStringLiteral("Domestic version full strength"),
                                      QStringLiteral("Compatible with international version")},
                                     1, QStringLiteral("Key lengths"), 1000000880);
    c.Shredder = new RadioGroup(QStringLiteral("Shredder"), QStringLiteral("&Activate shredder:"), noYes(), 1,
                                QStringLiteral("Background secure file deletion"), 1000000896);
    c.Passes = makePassesList(QStringLiteral("Number of passes"), 1000000912);
    c.DeleteAfterUse = new RadioGroup(QStringLiteral("DeleteAfterUse"),
                                      QStringLiteral("&Delete files after adding to archives:"), noYes(), 1,
                                      QStringLiteral("Removes files after being proecssed"), 1000000912);
    c.Beep = new RadioGroup(QStringLiteral("Beep"), QStringLiteral("&Beep on completion:"), noYes(), 1,
                            QStringLiteral("Sounds when operation complete"), 1000000928);
    c.MessageWindow = new RadioGroup(QStringLiteral("MessageWindow"), QStringLiteral("&Message window on completion:"),
                                     noYes(), 1, QStringLiteral("Displays when operation complete"), 1000000928);
    c.Sound = new RadioGroup(QStringLiteral("Sound"), QStringLiteral("S&ound:"), offOn(), 1,
                             QStringLiteral("System sounds"), 1000001360);

    // Created without a parent; the outer layout takes it into the dialog.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Each call adds one empty page under the caption and returns it for a layout.
    const auto tab = [this](const QString &caption) {
        auto *page = new QWidget;
        PageControl1->addTab(page, caption);
        return page;
    };
    {
        // Three rows of two, with the two bar groups side by side on the bottom row.
        auto *grid = new QGridLayout(tab(QStringLiteral("Appearance")));
        grid->addWidget(c.Hints, 0, 0);
        grid->addWidget(c.Minimise, 0, 1);
        grid->addWidget(c.Tempest, 1, 0);
        grid->addWidget(c.StatusBar, 1, 1);
        grid->addWidget(c.ToolBar, 2, 0);
        grid->addWidget(c.OutLookBar, 2, 1);
    }
    {
        auto *v = new QVBoxLayout(tab(QStringLiteral("Compatibility")));
        v->addWidget(c.International);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(tab(QStringLiteral("Shredder")));
        v->addWidget(c.Shredder);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(tab(QStringLiteral("Wiping")));
        // The box carries the same tooltip and help context as the Passes list it holds.
        auto *group = new QGroupBox(QStringLiteral("&Passes:"));
        group->setObjectName(QStringLiteral("PassesGroup"));
        group->setToolTip(QStringLiteral("Number of passes"));
        group->setProperty("helpContext", 1000000912);
        auto *row = new QHBoxLayout(group);
        row->addWidget(c.Passes);
        auto *note = new QLabel(QStringLiteral("Note:"));
        makeBold(note);
        auto *text = new QLabel(
            QStringLiteral("The more passes the safer the file is from recovery. Each pass adds to the processing time."));
        text->setWordWrap(true);
        row->addWidget(note, 0, Qt::AlignTop);
        // The note stays at the top left and the wrapped text takes the rest of the width.
        row->addWidget(text, 1);
        v->addWidget(group);
        v->addWidget(c.DeleteAfterUse);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(tab(QStringLiteral("Notify")));
        v->addWidget(c.Beep);
        v->addWidget(c.MessageWindow);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(tab(QStringLiteral("Sounds")));
        v->addWidget(c.Sound);
        v->addStretch();
    }

    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedWidth(80);
    auto *buttons = new QVBoxLayout(panel);
    // The 75-pixel buttons fit the 80-pixel panel.
    buttons->setContentsMargins(3, 0, 2, 0);
    OKButton = new QPushButton(QStringLiteral("OK"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton = new QPushButton(QStringLiteral("&Help"));
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    // Indexed in the same order as the buttons in the loop below.
    const int contexts[] = {OKHelpContext, CancelHelpContext, HelpHelpContext};
    int i = 0;
    for (QPushButton *b : {OKButton, CancelButton, HelpButton}) {
        // Enter on a focused Cancel cancels; elsewhere it is OK.
        b->setAutoDefault(true);
        b->setMinimumSize(75, 25);
        b->setProperty("helpContext", contexts[i++]);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto *animation = new KeyAnimation(panel, 8, 166);
    animation->setPicture(QStringLiteral("settings"));
    animation->setObjectName(QStringLiteral("AnimatedImage1"));
    animation->setFixedSize(32, 32);
    buttons->addWidget(animation, 0, Qt::AlignHCenter);

    auto *outer = new QHBoxLayout(this);
    // The tab widget takes all spare width, while the button panel keeps its fixed 80 pixels.
    outer->addWidget(PageControl1, 1);
    outer->addWidget(panel);
    // Made the default once it is in the dialog, so the dialog keeps it as the default
    // that Enter goes back to when the focus leaves another button.
    OKButton->setDefault(true);

    connect(OKButton, &QPushButton::clicked, this, &TSettingsWizard::OKClicked);
    connect(CancelButton, &QPushButton::clicked, this, &TSettingsWizard::CancelClicked);
    connect(HelpButton, &QPushButton::clicked, this, &TSettingsWizard::HelpButtonClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TSettingsWizard::TabChange);

    // The controls are loaded before the bar rule is connected, and a failure in either is
    // reported under this module and line.
    guarded(kModule, __LINE__, [&] {
        c.load(*owner);
        c.connectBarSelection(this, kModule);
    });
    // Opens on the Appearance page.
    PageControl1->setCurrentIndex(0);
    // Every tab's caption shows without scrolling.
    PageControl1->setMinimumWidth(PageControl1->tabBar()->sizeHint().width() + 8);
    fixSizeToContents(this, QSize(416, 211));
    centreOnScreen(this);
}

// The click sound plays first; writeBack runs between BeginBusy and EndBusy on the form, and
// done(mrOk) then ends exec with mrOk.
void TSettingsWizard::OKClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        m_form->BeginBusy();
        m_controls.writeBack(*m_form);
        m_form->EndBusy();
        done(mrOk);
    });
}

// The click sound plays, then the dialog ends with mrCancel.
void TSettingsWizard::CancelClicked()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Click);
        done(mrCancel);
    });
}

// QDialog calls reject for Esc and for the close box, so overriding it sends both through the
// click sound and the mrCancel result.
void TSettingsWizard::reject()
{
    // Esc and the close box end the dialog as Cancel does.
    CancelClicked();
}

void TSettingsWizard::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab that no control took (the buttons beside the tabs pass
    // them on) turn the tabs as they do from inside the page control.
    const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tabKey && (event->modifiers() & Qt::ControlModifier)) {
        // QTabWidget turns its page on Ctrl+Tab and Ctrl+Shift+Tab; returning at once keeps the
        // base class from handling the key a second time.
        QCoreApplication::sendEvent(PageControl1, event);
        return;
    }
    // All other keys, Enter and Esc included, get QDialog's handling.
    QDialog::keyPressEvent(event);
}

// The same topic opens whichever page is showing.
void TSettingsWizard::HelpButtonClick()
{
    PlaySoundEffect(Click);
    HelpWindow::showHelp(kHelpTopic);
}

// Plays the change sound on every page turn.
void TSettingsWizard::TabChange()
{
    PlaySoundEffect(Change);
}

} // namespace kryzel
