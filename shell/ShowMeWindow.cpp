/*
 * Builds the quick-help child window inside the main window's MDI area: a bold heading, one
 * underlined link label for each kLinks entry, and a check box bound to the ShowHelpWindow
 * setting. Link labels send their events through this window's eventFilter, so a left click, Enter
 * or Space on a link calls TopicSelected. TopicSelected starts the entry's tutorial program when
 * it is present and executable, and otherwise opens the entry's help topic. The main form's
 * QuickHelpOpen flag is set on construction and cleared by FormClose, or by the destructor when no
 * close ran. The tile, cascade and arrange actions are enabled whenever this sub-window is
 * activated and disabled when it closes.
 */
#include "shell/ShowMeWindow.h"

#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "platform/Files.h"
#include "widgets/SoundEffect.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>

namespace kryzel {

namespace {

const QString kModule = QStringLiteral("ShowMeWindow");

// Function-local static, empty until setProcessStarter fills it; an empty function tests false, so
// startTutorial then falls back to QProcess::startDetached.
TShowMeForm::ProcessStarter &processStarter()
{
    static TShowMeForm::ProcessStarter starter;
    return starter;
}

struct Link
{
    const char *name;
    const char *caption;
    const char *program;   // a tutorial program, or none
    int helpTopic;
};

// The order here is the order of the links on screen. An entry with a program and a zero help
// topic does nothing when its program is absent.
const Link kLinks[] = {
    {"QuickStart", "1. Creating a secure archive and encrypting a file...", "Sealwalk", 0},
    {"Keys", "2. Adding files to your secure archive...", "Fillwalk", 1000000160},
    {"Archives", "3. Decrypting files...", "Openwalk", 0},
    {"Wiping", "4. Permanently wiping files...", nullptr, 1000000832},
    {"Help", "5. Getting help...", nullptr, 1000000944},
};

} // namespace

void TShowMeForm::setProcessStarter(ProcessStarter starter)
{
    processStarter() = std::move(starter);
}

TShowMeForm::TShowMeForm(TMainForm *owner)
    : m_main(owner)
{
    guarded(kModule, 40, [&] {
        setObjectName(QStringLiteral("ShowMeForm"));
        setProperty("helpContext", HelpTopic);
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
        m_main->QuickHelpOpen = true;

        RxLabel1 = new QLabel(QStringLiteral("Select a topic below for more information:"), this);
        RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
        QFont bold = RxLabel1->font();
        bold.setBold(true);
        RxLabel1->setFont(bold);
        RxLabel1->move(3, 6);
        RxLabel1->adjustSize();

        // Links start under the heading at y = 19, each row at least 15 pixels below the last:
        // with labels 13 pixels high, the second link sits at 34 and the third at 49.
        int y = 19;
        for (const Link &l : kLinks) {
            auto *label = new QLabel(QString::fromLatin1(l.caption), this);
            label->setObjectName(QString::fromLatin1(l.name));
            QFont font = label->font();
            font.setUnderline(true);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
            label->setPalette(palette);
            label->setCursor(Qt::PointingHandCursor);
            // Tab reaches each link; Enter or Space chooses it; the focused one is marked.
            label->setFocusPolicy(Qt::StrongFocus);
            // The window colour is set to the highlight now, but it is only painted once
            // eventFilter turns on autofill at focus-in.
            palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
            label->setPalette(palette);
            label->move(20, y);
            label->adjustSize();
            // Clicks and keys on the label reach eventFilter, which turns them into TopicSelected.
            label->installEventFilter(this);
            m_links.append(label);
            y += qMax(15, label->height());
        }

        ShowOnStartUp = new QCheckBox(QStringLiteral("&Show this window whenever Kryzel starts."), this);
        ShowOnStartUp->setObjectName(QStringLiteral("ShowOnStartUp"));
        // Placed 10 pixels below where a next link would have gone.
        ShowOnStartUp->move(20, y + 10);
        ShowOnStartUp->adjustSize();
        // Unlike toggled, clicked is not emitted by setChecked, so FormShow loading the setting
        // does not write it straight back.
        connect(ShowOnStartUp, &QCheckBox::clicked, this, &TShowMeForm::ShowOnStartUpClick);

        // Its pop-up menu is the main window's.
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { m_main->popupMenu()->popup(mapToGlobal(at)); });

        // addSubWindow wraps this widget in a frame; delete-on-close on that frame frees the frame
        // and this widget together when the user closes it.
        m_sub = m_main->mdiArea()->addSubWindow(this);
        m_sub->setAttribute(Qt::WA_DeleteOnClose);
        m_sub->setObjectName(QStringLiteral("ShowMeSubWindow"));
        m_sub->setWindowTitle(loadString(1018));
        m_sub->resize(872, 689);
        // The signal fires for every sub-window, and with null when none is active, so only
        // activation of this window's own frame is acted on.
        connect(m_main->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
            if (window && window == m_sub)
                FormActivate();
        });
        m_sub->show();
        // Run once, after the frame is visible.
        FormShow();
    });
}

TShowMeForm::~TShowMeForm()
{
    // Freed without a close (the frame went first): the flag still goes.
    if (!m_closed && m_main && MainForm == m_main)
        m_main->QuickHelpOpen = false;
}

// Linear search of the link labels by object name; nullptr for an unknown name.
QLabel *TShowMeForm::link(const QString &name) const
{
    for (QLabel *l : m_links) {
        if (l->objectName() == name)
            return l;
    }
    return nullptr;
}

void TShowMeForm::FormShow()
{
    guarded(kModule, 60, [&] {
        // The sub-window's title goes into the main window's recent list; FormClose removes it
        // again.
        m_main->MRUAdd(m_sub->windowTitle());
        ShowOnStartUp->setChecked(settings().ShowHelpWindow);
    });
}

void TShowMeForm::FormActivate()
{
    guarded(kModule, 70, [&] {
        // Enabled at every activation of this window; FormClose disables the same three actions.
        for (QAction *a : {m_main->tileAction(), m_main->cascadeAction(), m_main->arrangeIconsAction()})
            a->setEnabled(true);
    });
}

void TShowMeForm::closeEvent(QCloseEvent *event)
{
    // The base handler leaves the event accepted unless something ignored it; only an accepted
    // close runs FormClose, and m_closed keeps that to one run.
    QWidget::closeEvent(event);
    if (event->isAccepted() && !m_closed)
        FormClose();
}

void TShowMeForm::FormClose()
{
    // Set before the rest so a repeated close event and the destructor both see that the flag has
    // already been handled.
    m_closed = true;
    guarded(kModule, 80, [&] {
        m_main->MRURemove(m_sub->windowTitle());
        for (QAction *a : {m_main->tileAction(), m_main->cascadeAction(), m_main->arrangeIconsAction()})
            a->setEnabled(false);
        m_main->QuickHelpOpen = false;
        PlaySoundEffect(Close);
    });
}

void TShowMeForm::ShowOnStartUpClick()
{
    guarded(kModule, 90, [&] { settings().ShowHelpWindow = ShowOnStartUp->isChecked(); });
}

bool TShowMeForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *linkLabel = qobject_cast<QLabel *>(watched);
    if (linkLabel && m_links.contains(linkLabel)) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // FocusIn fills the background with the highlight colour stored at construction and
            // draws the text in the highlighted-text colour; FocusOut stops the fill and restores
            // the navy text.
            const bool focused = event->type() == QEvent::FocusIn;
            linkLabel->setAutoFillBackground(focused);
            QPalette palette = linkLabel->palette();
            palette.setColor(QPalette::WindowText,
                             focused ? palette.color(QPalette::HighlightedText) : QColor(0, 0, 128));
            linkLabel->setPalette(palette);
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                TopicSelected(linkLabel->objectName());
                // Consumed so the key does not also reach the window.
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    // A left-button release on a link label chooses it; other buttons and other widgets fall
    // through to the base filter.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (QLabel *l : std::as_const(m_links)) {
            if (watched == l) {
                TopicSelected(l->objectName());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TShowMeForm::TopicSelected(const QString &linkName)
{
    guarded(kModule, 100, [&] {
        // The sound plays for any name, empty or unknown, before the lookup.
        PlaySoundEffect(Change);
        if (linkName.isEmpty())
            return;
        // A name not in kLinks ends the loop with nothing done. For example, "Keys" with Fillwalk
        // absent skips the tutorial branch and calls showHelp(1000000160), while "Archives" with
        // Openwalk absent has help topic 0 and shows nothing.
        for (const Link &l : kLinks) {
            if (linkName != QLatin1String(l.name))
                continue;
            // A tutorial that is not delivered gives way to its help topic.
            if (l.program && tutorialPresent(QString::fromLatin1(l.program))) {
                // The tutorials point at the tool bar: it is shown first.
                if (MainForm && !MainForm->toolBarShown())
                    MainForm->ShortCutBarHide();
                startTutorial(QString::fromLatin1(l.program));
            }
            else if (l.helpTopic)
                HelpWindow::showHelp(l.helpTopic);
            // Stops at the first matching entry.
            return;
        }
    });
}

bool TShowMeForm::tutorialPresent(const QString &program)
{
    // The tutorial programs live in the program folder's Tutorial/ (Fillwalk is not delivered).
    const QString path = programFolder() + QStringLiteral("Tutorial/") + program;
    // The file must exist and also carry execute permission; a file without that permission counts
    // as absent.
    return FileIsPresent(path) && QFileInfo(path).isExecutable();
}

void TShowMeForm::startTutorial(const QString &program)
{
    const QString path = programFolder() + QStringLiteral("Tutorial/") + program;
    // Checked again here, so a file that has gone since the check in TopicSelected is not started.
    if (!tutorialPresent(program))
        return;
    const QString folder = loadString(1013);
    // An installed starter replaces QProcess::startDetached and gets the same program path, empty
    // argument list and working folder (string 1013).
    const bool started = processStarter() ? processStarter()(path, QStringList(), folder)
                                          : QProcess::startDetached(path, QStringList(), folder);
    // Only a successful start is logged, under "program" with the program's name.
    if (started)
        logEvent(QStringLiteral("program"), program);
}

} // namespace kryzel
