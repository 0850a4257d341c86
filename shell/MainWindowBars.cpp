// The main window's tool bar and short-cut bar, their commands and those of the View,
// status-bar and tray menus, and the settings windows.
#include "shell/MainWindow.h"

#include "platform/EventLog.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "shell/SettingsWindow.h"
#include "shell/SettingsWizardWindow.h"
#include "widgets/SoundEffect.h"
#include "widgets/DialogParts.h"
#include "widgets/Dialogs.h"
#include "resources/Strings.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStatusBar>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kryzel {
namespace {

// Passed with a number to guarded, which each menu and bar handler in this file runs its work
// through.
const QString kModule = QStringLiteral("MainWindow");

// Maps the 1 to 4 edge numbering kept in m_toolBarEdge and the ini file to a Qt tool-bar area. Any
// other value, such as 0 or 5, falls back to the top.
Qt::ToolBarArea areaOfEdge(int edge)
{
    switch (edge) {
    case 2: return Qt::BottomToolBarArea;
    case 3: return Qt::LeftToolBarArea;
    case 4: return Qt::RightToolBarArea;
    default: return Qt::TopToolBarArea;
    }
}

// The reverse of areaOfEdge. A bar that is in no tool-bar area gives 0, and toolBarMoved reads 0
// as no change.
int edgeOfArea(Qt::ToolBarArea area)
{
    switch (area) {
    case Qt::BottomToolBarArea: return 2;
    case Qt::LeftToolBarArea: return 3;
    case Qt::RightToolBarArea: return 4;
    case Qt::TopToolBarArea: return 1;
    default: return 0;
    }
}

// The bars' pictures, drawn by resources/pictures/make_window_pictures.py: what each
// command works on (a filing cabinet for archives, a clipboard, a shredder ...), in a
// small and a large size, each with its own greyed form for a command that is off.
QIcon barIcon(const char *name)
{
    // Builds one icon from file pairs at two sizes. For "add" it loads add-19.png and
    // add-19-off.png at 19x19, then the -32 pair at 32x32. Qt picks the nearest size, so the
    // 19-pixel tool bar and the 32-pixel short-cut items each get their own file, and the greyed
    // one is used while the command is off.
    QIcon icon;
    for (int size : {19, 32}) {
        const QString base = QStringLiteral(":/icons/bar/%1-%2").arg(QString::fromLatin1(name)).arg(size);
        icon.addFile(base + QStringLiteral(".png"), QSize(size, size), QIcon::Normal);
        icon.addFile(base + QStringLiteral("-off.png"), QSize(size, size), QIcon::Disabled);
    }
    return icon;
}

// The platform keeps a group header's right end for its slanted edge and elides the
// caption in what is left; these headers are flat and give the caption all of it.
class GroupHeaderStyle : public QProxyStyle
{
public:
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        // The caption gets the header's full rectangle less 2 pixels at each side, whatever shape
        // the base style gives the header.
        if (element == SE_ToolBoxTabContents)
            return option->rect.adjusted(2, 0, -2, 0);
        // Every other element keeps the base style's geometry.
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

} // namespace

// ---- creation -----------------------------------------------------------------------

void TMainForm::createBars()
{
    using Handler = void (TMainForm::*)();
    // A row with a null name is a separator. A row with an action reuses the main window's action,
    // so the button follows that action's enabled state and trigger. Otherwise an action is made
    // from the handler.
    struct Button
    {
        const char *name;
        const char *hint;
        const char *picture;
        Handler handler;     // for the archive buttons: none, the action is the main window's
        QAction *action;
    };
    // Rows appear on the bar in this order.
    const Button buttons[] = {
        {"MasterButton", "Wizard Master", "master", &TMainForm::FileMasterWizard, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"ArchiveButton", "Create or open archive", "archive", &TMainForm::FileArchive, nullptr},
        {"ArchiveAdd", "Add file to archive", "add", nullptr, ArchiveAdd},
        {"ArchiveFileExtract", "Extract from archive", "extract", nullptr, ArchiveFileExtract},
        {"ArchiveFileExtractOpen", "Extract and open from archive", "extract-open", nullptr,
         ArchiveFileExtractOpen},
        {"ArchiveFileDelete", "Securely wipe and delete from archive", "delete", nullptr,
         ArchiveFileDelete},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"TransferTo", "Transfer to clipboard", "transfer-to", &TMainForm::FileTransferTo, nullptr},
        {"TransferButton", "Transfer from clipboard", "transfer-from", &TMainForm::FileTransferFrom, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"CompoundButton", "File hiding", "hiding", &TMainForm::FileHiding, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"WipeButton", "Securely wipe files from disk", "wipe", &TMainForm::FileWipe, nullptr},
        {"SettingsButton", "Program settings", "settings", &TMainForm::FileSettings, nullptr},
        {"HelpButton", "On-line reference guide", "help", &TMainForm::HelpIndex, nullptr},
    };

    SpeedBar1 = new QToolBar(this);
    SpeedBar1->setObjectName(QStringLiteral("SpeedBar1"));
    // The bar can be dragged between the four edges, which toolBarMoved notices, but it can never
    // become a separate floating window.
    SpeedBar1->setFloatable(false);
    SpeedBar1->setMovable(true);
    SpeedBar1->setIconSize(QSize(19, 19));
    // Right-clicks go to ToolBarPopupMenu through the connection below, not to the platform's
    // menu.
    SpeedBar1->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const Button &b : buttons) {
        if (!b.name) {
            SpeedBar1->addSeparator();
            continue;
        }
        QAction *action = b.action;
        if (!action) {
            // A new action owned by this window. The lambda calls the member through its pointer,
            // so one connect serves every handler row.
            action = new QAction(this);
            const Handler handler = b.handler;
            connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        }
        action->setIcon(barIcon(b.picture));
        action->setToolTip(QString::fromLatin1(b.hint));
        SpeedBar1->addAction(action);
        // The button widget carries the row's name, so it can be looked up by that name.
        if (QWidget *w = SpeedBar1->widgetForAction(action))
            w->setObjectName(QString::fromLatin1(b.name));
    }
    // Docked at whatever edge m_toolBarEdge holds now; readBarState can move it later through
    // dockToolBar.
    addToolBar(areaOfEdge(m_toolBarEdge), SpeedBar1);
    // Lets eventFilter see the bar's events, where Move and Show reveal a drag to another edge.
    SpeedBar1->installEventFilter(this);

    connect(SpeedBar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { ToolBarPopupMenu->popup(SpeedBar1->mapToGlobal(at)); });

    // The short-cut bar: four groups of large labelled items.
    struct Item
    {
        const char *name;
        const char *caption;
        const char *picture;
        Handler handler;
        QAction *guard;   // the tool-bar button whose enabled state the item follows
    };
    struct Group
    {
        const char *caption;
        std::vector<Item> items;
    };
    // Group order is the index saved as OutLookBar1.ActiveGroupIndex, so reordering groups changes
    // which group a saved setting opens.
    const Group groups[] = {
        {"Wizards",
         {{"BarMasterWizard", "Master", "master", &TMainForm::FileMasterWizard, nullptr},
          {"BarArchiveWizard", "Archive", "archive-wizard", &TMainForm::FileArchiveWizard, nullptr},
          {"BarTransferWizard", "Transfer", "transfer-wizard", &TMainForm::FileTransferWizard, nullptr},
          {"BarWipeWizard", "Wipe", "wipe-wizard", &TMainForm::FileWipeWizard, nullptr},
          {"BarSettingsWizard", "Settings", "settings-wizard", &TMainForm::FileSettingsWizard, nullptr}}},
        {"Archives",
         {{"BarArchive", "Create Open", "archive", &TMainForm::FileArchive, nullptr},
          {"BarArchiveAdd", "Add", "add", &TMainForm::AddFileToArchive, ArchiveAdd},
          {"BarArchiveExtract", "Extract", "extract", &TMainForm::ExtractFromArchive, ArchiveFileExtract},
          {"BarArchiveExtractOpen", "Extract Open", "extract-open", &TMainForm::ExtractOpenFromArchive,
           ArchiveFileExtractOpen},
          {"BarArchiveDelete", "Delete", "delete", &TMainForm::DeleteFromArchive, ArchiveFileDelete}}},
        {"Transfers",
         {{"BarTransferTo", "To Clipboard", "transfer-to", &TMainForm::FileTransferTo, nullptr},
          {"BarTransferFrom", "From Clipboard", "transfer-from", &TMainForm::FileTransferFrom, nullptr}}},
        {"Misc.",
         {{"BarHiding", "File Hiding", "hiding", &TMainForm::FileHiding, nullptr},
          {"BarWipe", "Wipe Files", "wipe", &TMainForm::FileWipe, nullptr},
          {"BarSettings", "Settings", "settings", &TMainForm::FileSettings, nullptr},
          {"BarWeb", "Web", "web", &TMainForm::HelpWeb, nullptr},
          {"BarEmail", "Email", "email", &TMainForm::HelpEmail, nullptr}}},
    };
    OutLookBar1 = new QDockWidget(this);
    OutLookBar1->setObjectName(QStringLiteral("OutLookBar1"));
    // With no features the short-cut bar cannot be closed, floated or dragged; it only changes
    // sides through dockShortCutBar.
    OutLookBar1->setFeatures(QDockWidget::NoDockWidgetFeatures);
    OutLookBar1->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // An empty title widget takes the place of the dock's title bar.
    OutLookBar1->setTitleBarWidget(new QWidget(OutLookBar1));
    OutLookBar1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outLookGroups = new QToolBox(OutLookBar1);
    m_outLookGroups->setObjectName(QStringLiteral("OutLookGroups"));
    // Flat group headers whose captions take their whole width.
    m_outLookGroups->setStyleSheet(QStringLiteral(
        "QToolBox { background: grey; } QToolButton { color: white; }"
        " QToolBox::tab { background: lightgrey; color: black; border: 1px solid dimgrey; }"));
    // Keeps the bar from being narrowed below 69 pixels.
    m_outLookGroups->setMinimumWidth(69);
    QList<QToolButton *> items;
    for (const Group &g : groups) {
        // The page has no parent until addItem puts it into the tool box.
        auto *page = new QWidget;
        page->setStyleSheet(QStringLiteral("background: grey;"));
        auto *layout = new QVBoxLayout(page);
        layout->setSpacing(7);
        for (const Item &item : g.items) {
            auto *button = new QToolButton(page);
            button->setObjectName(QString::fromLatin1(item.name));
            button->setText(QString::fromLatin1(item.caption));
            button->setIcon(barIcon(item.picture));
            button->setIconSize(QSize(32, 32));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            const Handler handler = item.handler;
            QAction *guard = item.guard;
            // The guard is checked again at click time, because the button can still be clicked
            // before its enabled state catches up.
            connect(button, &QToolButton::clicked, this, [this, handler, guard] {
                // An archive item does nothing while its tool-bar button is off.
                if (guard && !guard->isEnabled())
                    return;
                (this->*handler)();
            });
            if (guard) {
                // Greyed as its tool-bar button is.
                button->setEnabled(guard->isEnabled());
                // The button is the connection's context, so the link ends when the button is
                // destroyed.
                connect(guard, &QAction::changed, button, [button, guard] { button->setEnabled(guard->isEnabled()); });
            }
            layout->addWidget(button, 0, Qt::AlignHCenter);
            items.append(button);
        }
        // The stretch keeps the items packed at the top of the page.
        layout->addStretch();
        m_outLookGroups->addItem(page, QString::fromLatin1(g.caption));
    }
    // Every item as wide as the widest, so the bar keeps one width whichever group is open.
    int itemWidth = 0;
    for (QToolButton *button : std::as_const(items)) {
        // Polishing first makes the size hint include the style sheet's font and padding.
        button->ensurePolished();
        itemWidth = qMax(itemWidth, button->sizeHint().width());
    }
    for (QToolButton *button : std::as_const(items))
        button->setFixedWidth(itemWidth);
    // One style object serves every header. It is parented to the tool box so it is deleted with
    // it, since QWidget::setStyle does not take ownership.
    auto *headerStyle = new GroupHeaderStyle;
    headerStyle->setParent(m_outLookGroups);
    // Qt gives a QToolBox's header buttons this object name. Only the headers that exist now, the
    // four groups, get the style.
    for (QWidget *header : m_outLookGroups->findChildren<QWidget *>(QStringLiteral("qt_toolbox_toolboxbutton")))
        header->setStyle(headerStyle);
    // Switching groups plays a sound. readBarState blocks this signal while it restores the saved
    // group.
    connect(m_outLookGroups, &QToolBox::currentChanged, this, &TMainForm::BarGroupChange);
    OutLookBar1->setWidget(m_outLookGroups);
    addDockWidget(Qt::LeftDockWidgetArea, OutLookBar1);
    // Starts hidden, so the tool bar is the bar shown until readBarState or showOneBar says
    // otherwise.
    OutLookBar1->hide();

    connect(OutLookBar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { BarPopUpMenu->popup(OutLookBar1->mapToGlobal(at)); });

    statusBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(statusBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { StatusBarPopupMenu->popup(statusBar()->mapToGlobal(at)); });

}

QMenu *TMainForm::createPopupMenu()
{
    // The bars have menus of their own; the platform's list of bars is not offered.
    return nullptr;
}

// Gets the bar's events from eventFilter. m_dockingBar is set while this window moves or shows the
// bar itself, so only the user's drag counts.
void TMainForm::toolBarMoved(QEvent *event)
{
    // The user dragged the tool bar to another edge.
    if (m_dockingBar || (event->type() != QEvent::Move && event->type() != QEvent::Show))
        return;
    // An edge of 0 means the bar is in no known area and is ignored, as is a move within the same
    // edge.
    const int edge = edgeOfArea(toolBarArea(SpeedBar1));
    if (edge != 0 && edge != m_toolBarEdge) {
        m_toolBarEdge = edge;
        // Queued, so the sound, the log entry and the retiling run after the move is done, not
        // inside event delivery.
        QMetaObject::invokeMethod(this, &TMainForm::ToolBarPosChanged, Qt::QueuedConnection);
    }
}

// ---- the bars -------------------------------------------------------------------------

bool TMainForm::toolBarShown() const
{
    // isHidden, unlike isVisible, is false even while the main window itself is hidden or in the
    // tray, so the saved state keeps the bar's own setting.
    return SpeedBar1 && !SpeedBar1->isHidden();
}

bool TMainForm::shortCutBarShown() const
{
    return OutLookBar1 && !OutLookBar1->isHidden();
}

void TMainForm::dockToolBar(int edge)
{
    // Edges outside 1 to 4 and calls before createBars are ignored.
    if (edge < 1 || edge > 4 || !SpeedBar1)
        return;
    // addToolBar re-docks the bar and may change whether it shows, so the visibility read here is
    // put back afterwards. m_dockingBar keeps toolBarMoved from taking this as a drag.
    const bool shown = toolBarShown();
    m_dockingBar = true;
    m_toolBarEdge = edge;
    if (toolBarArea(SpeedBar1) != areaOfEdge(edge))
        addToolBar(areaOfEdge(edge), SpeedBar1);
    SpeedBar1->setVisible(shown);
    m_dockingBar = false;
    logEvent(QStringLiteral("bar"), QStringLiteral("tool %1").arg(edge));
}

void TMainForm::dockShortCutBar(bool right)
{
    if (!OutLookBar1)
        return;
    const bool shown = shortCutBarShown();
    m_shortCutBarRight = right;
    // Re-adding the dock moves it to the chosen side. Its shown state is kept in the same way as
    // the tool bar's.
    addDockWidget(right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, OutLookBar1);
    OutLookBar1->setVisible(shown);
    logEvent(QStringLiteral("bar"), right ? QStringLiteral("shortcut right") : QStringLiteral("shortcut left"));
}

void TMainForm::showOneBar(bool toolBar)
{
    if (!SpeedBar1 || !OutLookBar1)
        return;
    // Exactly one bar ends up visible. m_dockingBar keeps the Show event from being read as a
    // drag.
    m_dockingBar = true;
    SpeedBar1->setVisible(toolBar);
    OutLookBar1->setVisible(!toolBar);
    m_dockingBar = false;
    logEvent(QStringLiteral("bar"), toolBar ? QStringLiteral("tool shown") : QStringLiteral("shortcut shown"));
}

void TMainForm::readBarState(const IniFile &ini, const QString &section)
{
    const int edge = ini.readInteger(section, QStringLiteral("SpeedBar1.Align"), 1);
    // A saved edge outside 1 to 4 falls back to 1. With no saved keys: top edge, tool bar shown,
    // short-cut bar hidden.
    dockToolBar(edge >= 1 && edge <= 4 ? edge : 1);
    m_dockingBar = true;
    // Each bar's visibility is read on its own here, not through showOneBar.
    SpeedBar1->setVisible(ini.readInteger(section, QStringLiteral("SpeedBar1.Visible"), 1) != 0);
    OutLookBar1->setVisible(ini.readInteger(section, QStringLiteral("OutLookBar1.Visible"), 0) != 0);
    m_dockingBar = false;
    const int group = ini.readInteger(section, QStringLiteral("OutLookBar1.ActiveGroupIndex"), 0);
    // The blocker lasts to the end of the method, so restoring the group plays no sound. An index
    // out of range, such as 7 with four groups, opens group 0.
    const QSignalBlocker quiet(m_outLookGroups);
    m_outLookGroups->setCurrentIndex(group >= 0 && group < m_outLookGroups->count() ? group : 0);
}

void TMainForm::writeBarState(IniFile &ini, const QString &section) const
{
    // Writes the same four keys that readBarState reads.
    ini.writeInteger(section, QStringLiteral("SpeedBar1.Align"), m_toolBarEdge);
    ini.writeInteger(section, QStringLiteral("SpeedBar1.Visible"), toolBarShown() ? 1 : 0);
    ini.writeInteger(section, QStringLiteral("OutLookBar1.Visible"), shortCutBarShown() ? 1 : 0);
    ini.writeInteger(section, QStringLiteral("OutLookBar1.ActiveGroupIndex"), m_outLookGroups->currentIndex());
}

void TMainForm::ToolBarTop()
{
    // Each docking command retiles the archive windows for the space the bar now leaves. The other
    // bar commands below do the same.
    guarded(kModule, __LINE__, [&] { dockToolBar(1); WindowTile(); });
}

void TMainForm::ToolBarBottom()
{
    guarded(kModule, __LINE__, [&] { dockToolBar(2); WindowTile(); });
}

void TMainForm::ToolBarLeft()
{
    guarded(kModule, __LINE__, [&] { dockToolBar(3); WindowTile(); });
}

void TMainForm::ToolBarRight()
{
    guarded(kModule, __LINE__, [&] { dockToolBar(4); WindowTile(); });
}

void TMainForm::ToolBarHide()
{
    // Hiding the tool bar shows the short-cut bar in its place; ShortCutBarHide below does the
    // reverse.
    guarded(kModule, __LINE__, [&] { showOneBar(false); WindowTile(); });
}

void TMainForm::ShortCutBarHide()
{
    guarded(kModule, __LINE__, [&] { showOneBar(true); WindowTile(); });
}

// Queued from toolBarMoved after m_toolBarEdge already holds the new edge.
void TMainForm::ToolBarPosChanged()
{
    guarded(kModule, __LINE__, [&] {
        PlaySoundEffect(Change);
        logEvent(QStringLiteral("bar"), QStringLiteral("tool %1").arg(m_toolBarEdge));
        WindowTile();
    });
}

void TMainForm::ShortCutBarLeft()
{
    guarded(kModule, __LINE__, [&] { dockShortCutBar(false); WindowTile(); });
}

void TMainForm::ShortCutBarRight()
{
    guarded(kModule, __LINE__, [&] { dockShortCutBar(true); WindowTile(); });
}

void TMainForm::ToolBarPopUp()
{
    // Clears every check, then checks entry edge-1. With the bar at edge 3 (left), the third entry
    // is checked. The entries are taken to be in edge order.
    guarded(kModule, __LINE__, [&] {
        const QList<QAction *> items = ToolBarPopupMenu->actions();
        for (QAction *a : items)
            a->setChecked(false);
        if (m_toolBarEdge >= 1 && m_toolBarEdge <= 4)
            items[m_toolBarEdge - 1]->setChecked(true);
    });
}

void TMainForm::ShortCutBarPopUp()
{
    guarded(kModule, __LINE__, [&] {
        const QList<QAction *> items = BarPopUpMenu->actions();
        for (QAction *a : items)
            a->setChecked(false);
        // Entry 0 stands for the left side and entry 1 for the right.
        items[m_shortCutBarRight ? 1 : 0]->setChecked(true);
    });
}

void TMainForm::StatusBarPopUp()
{
    guarded(kModule, __LINE__, [&] {
        const QList<QAction *> items = StatusBarPopupMenu->actions();
        // Entry 0 is full details and entry 1 is message only; exactly one of them is checked.
        items[0]->setChecked(kryzel::settings().Details);
        items[1]->setChecked(!kryzel::settings().Details);
    });
}

void TMainForm::ViewMenu()
{
    guarded(kModule, __LINE__, [&] {
        // The short-cut entry is the tool bar's state reversed, which follows the
        // one-bar-at-a-time rule of showOneBar.
        ToolBar1->setChecked(toolBarShown());
        ShortCutBar1->setChecked(!toolBarShown());
    });
}

void TMainForm::StatusBarFullDetails()
{
    guarded(kModule, __LINE__, [&] {
        // The setting changes first, and ApplySettings then brings the status bar into line with
        // it.
        kryzel::settings().Details = true;
        ApplySettings();
    });
}

void TMainForm::StatusBarMessageOnly()
{
    guarded(kModule, __LINE__, [&] {
        kryzel::settings().Details = false;
        ApplySettings();
    });
}

void TMainForm::BarGroupChange()
{
    guarded(kModule, __LINE__, [&] { PlaySoundEffect(Sort); });
}

void TMainForm::TrayMaximise()
{
    guarded(kModule, __LINE__, [&] { MaximiseFromTray(); });
}

void TMainForm::TrayRestore()
{
    guarded(kModule, __LINE__, [&] { AppRestore(); });
}

void TMainForm::TrayHelp()
{
    guarded(kModule, __LINE__, [&] { HelpIndex(); });
}

void TMainForm::TrayExit()
{
    // close() goes through the window's closeEvent, so quitting from the tray takes the same path
    // as closing the window.
    guarded(kModule, __LINE__, [&] { close(); });
}

// ---- the settings windows -------------------------------------------------------------

void TMainForm::FileSettings()
{
    guarded(kModule, 789, [&] {
        PlaySoundEffect(Click);
        // Read before the dialog opens. The check after it runs whether or not the dialog ends
        // with OK, so any change is announced with the message for the new value.
        const bool deleteAfterUse = kryzel::settings().DeleteAfterUse;
        TSettingsWizard dialog(this);
        // Settings are applied and the windows retiled only on OK.
        if (dialog.exec() == mrOk) {
            ApplySettings();
            WindowTile();
        }
        if (kryzel::settings().DeleteAfterUse != deleteAfterUse)
            messageBox(this, loadString(kryzel::settings().DeleteAfterUse ? 1516 : 1517), QMessageBox::Information);
    });
}

void TMainForm::FileSettingsWizard()
{
    guarded(kModule, 765, [&] {
        // Same as FileSettings, but with no notice about DeleteAfterUse.
        TSetupWizard wizard(this);
        if (wizard.exec() == mrOk) {
            ApplySettings();
            WindowTile();
        }
    });
}

} // namespace kryzel
