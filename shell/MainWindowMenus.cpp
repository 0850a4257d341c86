// The main window's menus: the main menu, the frame's pop-up menu and the pop-up menus
// of the bars, the status bar and the tray icon, each built from one table.
#include "shell/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <initializer_list>

namespace kryzel {
namespace {

using Handler = void (TMainForm::*)();

// One line of a menu table: an item, a separator, or the start or end of a submenu
// (a submenu of the menu bar is a top menu, whose hint is its own as well).
struct MenuEntry
{
    // Menu opens a nested level and End closes it; every entry between the two goes into that
    // submenu, so each Menu needs a matching End later in the same table.
    enum Kind { Item, Separator, Menu, End };
    // Flags are bits. Off builds the item disabled. Radio or RadioOrNone make the item checkable
    // and put it in its menu's group. RadioOrNone lets that group have no item checked at all.
    enum Flag { Plain = 0, Off = 1, Radio = 2, RadioOrNone = 4 };

    Kind kind;
    const char *caption = nullptr;
    const char *name = nullptr;
    // An empty sequence means build sets no shortcut.
    QKeySequence shortcut;
    const char *hint = nullptr;
    Handler handler = nullptr;
    int flags = Plain;
    // Zero means build sets no helpContext property on the action.
    int helpContext = 0;
    QAction *TMainForm::*action = nullptr;   // where the item or separator is kept
    QMenu *TMainForm::*menu = nullptr;       // where the submenu is kept
};

// The parameters come in a different order from the struct's fields; the braced return below puts
// them back in field order, so flags lands before helpContext and action before menu.
MenuEntry item(const char *caption, const char *name, QKeySequence shortcut, const char *hint, Handler handler,
               QAction *TMainForm::*action = nullptr, int flags = MenuEntry::Plain, int helpContext = 0)
{
    return {MenuEntry::Item, caption, name, shortcut, hint, handler, flags, helpContext, action, nullptr};
}

// Passing a member pointer keeps the separator's action in that field of the form, so it can be
// shown or hidden later.
MenuEntry separator(QAction *TMainForm::*action = nullptr)
{
    return {MenuEntry::Separator, nullptr, nullptr, {}, nullptr, nullptr, MenuEntry::Plain, 0, action, nullptr};
}

// The kept member, when given, receives the created QMenu; the entries that follow go into this
// submenu until the matching end().
MenuEntry menu(const char *caption, const char *name, const char *hint, QMenu *TMainForm::*kept = nullptr)
{
    return {MenuEntry::Menu, caption, name, {}, hint, nullptr, MenuEntry::Plain, 0, nullptr, kept};
}

// Closes the most recently opened submenu, so later entries go back to the level that contained
// it.
MenuEntry end()
{
    return {MenuEntry::End, nullptr, nullptr, {}, nullptr, nullptr, MenuEntry::Plain, 0, nullptr, nullptr};
}

// Wraps one key combination such as Qt::CTRL | Qt::Key_X, so the tables can pass it where a
// QKeySequence is expected.
QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// Adds the entries to a menu bar or a menu; radio items of one menu form one group.
void build(TMainForm *form, QWidget *into, std::initializer_list<MenuEntry> entries)
{
    // Stack of containers, with the target at the bottom. Each Menu pushes, each End pops, and
    // items always go to the top. Example: for File then Wizards the stack is [bar, File,
    // Wizards]; Master goes into Wizards, and end() returns to File.
    QList<QWidget *> open{into};
    // Groups are keyed by menu, so radio items in the same menu share one group even when other
    // entries lie between them. The map lives only for this call, so separate build calls never
    // share a group.
    QMap<QWidget *, QActionGroup *> groups;
    for (const MenuEntry &e : entries) {
        QWidget *current = open.last();
        // When into is a QMenuBar or QMenu, exactly one of bar and menu is non-null. Items and
        // separators use menu, so at menu-bar level they must sit inside a Menu/End pair.
        auto *bar = qobject_cast<QMenuBar *>(current);
        auto *menu = qobject_cast<QMenu *>(current);
        switch (e.kind) {
        case MenuEntry::Menu: {
            QMenu *sub = bar ? bar->addMenu(QString::fromLatin1(e.caption))
                             : menu->addMenu(QString::fromLatin1(e.caption));
            sub->setObjectName(QString::fromLatin1(e.name));
            if (bar)
                sub->setStatusTip(QString::fromLatin1(e.hint));
            // The tip on the menu's action is the one shown while the submenu's entry is hovered
            // in its parent menu.
            sub->menuAction()->setStatusTip(QString::fromLatin1(e.hint));
            // The pointer to member is applied to form, so the field is filled on the instance
            // passed in.
            if (e.menu)
                form->*e.menu = sub;
            open.append(sub);
            break;
        }
        case MenuEntry::End:
            open.removeLast();
            break;
        case MenuEntry::Separator: {
            QAction *a = menu->addSeparator();
            if (e.action)
                form->*e.action = a;
            break;
        }
        case MenuEntry::Item: {
            // Passing the receiver and a pointer to member connects the action's triggered signal
            // to that handler on form.
            QAction *a = menu->addAction(QString::fromLatin1(e.caption), form, e.handler);
            if (e.name)
                a->setObjectName(QString::fromLatin1(e.name));
            if (!e.shortcut.isEmpty())
                a->setShortcut(e.shortcut);
            if (e.hint)
                a->setStatusTip(QString::fromLatin1(e.hint));
            // The number is only stored as a dynamic property on the action; build does nothing
            // else with it.
            if (e.helpContext)
                a->setProperty("helpContext", e.helpContext);
            if (e.flags & MenuEntry::Off)
                a->setEnabled(false);
            if (e.flags & (MenuEntry::Radio | MenuEntry::RadioOrNone)) {
                // operator[] inserts a null entry on first lookup, so the first radio item of a
                // menu creates the group. The exclusion policy comes from that first item's flags
                // only; later items join the group whatever their own radio flag.
                QActionGroup *&group = groups[menu];
                if (!group) {
                    // Parenting the group to the menu ties the group's lifetime to that menu.
                    group = new QActionGroup(menu);
                    group->setExclusionPolicy(e.flags & MenuEntry::RadioOrNone
                                                  ? QActionGroup::ExclusionPolicy::ExclusiveOptional
                                                  : QActionGroup::ExclusionPolicy::Exclusive);
                }
                // Checkable is set before the action joins the group, so the group's exclusion
                // applies to it.
                a->setCheckable(true);
                group->addAction(a);
            }
            if (e.action)
                form->*e.action = a;
            break;
        }
        }
    }
}

} // namespace

// Builds the menu bar from one table, then the Ctrl+F4 action, then the archive command actions,
// and then each pop-up menu. It finally hooks the MDI area's context menu and activation signals.
// The pop-ups are parented to the form, and their aboutToShow handlers run before each showing.
void TMainForm::createMenus()
{
    // The bar menus' radio items use RadioOrNone, so their groups may have every item unchecked.
    // The status bar's menu uses Radio instead.
    const int radio = MenuEntry::RadioOrNone;
    build(this, menuBar(), {
        menu("&File", "File1", "File operations...", &TMainForm::File1),
            menu("Wi&zards", "Wizards1", "Wizard operations..."),
                item("&Master...", "FileMasterWizardItem", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                     "Use the Wizard Master to choose the appropriate wizard...", &TMainForm::FileMasterWizard),
                separator(),
                item("&Archive...", "FileArchiveWizardItem", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                     "Use the Archive Wizard to work with an archive of files...", &TMainForm::FileArchiveWizard),
                item("&Transfer...", "FileTransferWizardItem", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
                     "Use the Transfer Wizard to transfer information to and from the clipboard...",
                     &TMainForm::FileTransferWizard),
                item("&Wipe...", "FileWipeWizardItem", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
                     "Use the Wipe Wizard to wipe files and prevent their recovery...", &TMainForm::FileWipeWizard),
                item("&Settings...", "FileSettingsWizardItem", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                     "Use the Settings Wizard to configure Kryzel...", &TMainForm::FileSettingsWizard),
            end(),
            separator(),
            item("&Archive...", "FileArchiveItem", keys(Qt::CTRL | Qt::Key_A),
                 "Open an existing or create a new archive...", &TMainForm::FileArchive),
            menu("&Transfer", "Transfer1", "Transfer operations..."),
                item("&To Clipboard...", "FileTransferToItem", keys(Qt::CTRL | Qt::Key_T),
                     "Transfer information to the clipboard...", &TMainForm::FileTransferTo),
                item("&From Clipboard...", "FileTransferFromItem", keys(Qt::CTRL | Qt::Key_F),
                     "Retrieve information from the clipboard...", &TMainForm::FileTransferFrom),
            end(),
            item("&Hiding...", "FileHidingItem", keys(Qt::CTRL | Qt::Key_H),
                 "Hide and retrieve archives using Word and Excel files...", &TMainForm::FileHiding),
            item("&Wipe...", "FileWipeItem", keys(Qt::CTRL | Qt::Key_W), "Wipe files and prevent their recovery...",
                 &TMainForm::FileWipe),
            separator(),
            item("&Settings...", "FileSettingsItem", keys(Qt::CTRL | Qt::Key_S), "Program settings...",
                 &TMainForm::FileSettings),
            separator(),
            item("E&xit...", "FileExitItem", keys(Qt::CTRL | Qt::Key_X), "Exit Kryzel...", &TMainForm::FileExit),
        end(),
        menu("&View", "View1", "View Tool Bar or Short Cut Bar...", &TMainForm::View1),
            item("&Tool Bar", "ToolBar1", {}, "Hide Shortcut Bar and show Tool Bar...", &TMainForm::ShortCutBarHide,
                 &TMainForm::ToolBar1, radio),
            item("&Short Cut Bar", "ShortCutBar1", {}, "Hide Tool Bar and show Shortcut Bar...",
                 &TMainForm::ToolBarHide, &TMainForm::ShortCutBar1, radio),
        end(),
        menu("&Window", "Window1", "Window operations...", &TMainForm::Window1),
            item("&Cascade", "Cascade1", {}, "Arranges all open windows to overlap each other...",
                 &TMainForm::WindowCascade, &TMainForm::Cascade1, MenuEntry::Off),
            item("&Tile", "Tile1", {}, "Arranges all open windows to tile the main window...", &TMainForm::WindowTile,
                 &TMainForm::Tile1, MenuEntry::Off),
            item("&Arrange Icons", "ArrangeIcons1", {},
                 "Arranges all minimised window icons neatly along the base of the main window...",
                 &TMainForm::WindowArrangeIcons, &TMainForm::ArrangeIcons1, MenuEntry::Off),
            // The window list follows this separator.
            separator(&TMainForm::m_windowListSeparator),
        end(),
        menu("&Help", "Help1", "Help operations...", &TMainForm::Help1),
            item("&Index", nullptr, keys(Qt::Key_F1), "Consult on-line reference guide...", &TMainForm::HelpIndex),
            item("&Handy tips...", nullptr, {}, "View handy hints and tips...", &TMainForm::HelpTips),
            item("&Quick help...", "HelpShowMeItem", keys(Qt::CTRL | Qt::Key_Q), "Display 'Quick help...' window...",
                 &TMainForm::HelpShowMe),
            item("&About Kryzel...", "HelpAboutItem", keys(Qt::CTRL | Qt::Key_N), "About this software...",
                 &TMainForm::HelpAbout),
            separator(),
            item("e&Mail us...", "HelpEmailItem", keys(Qt::CTRL | Qt::Key_M),
                 "Send our technical support section an email message...", &TMainForm::HelpEmail),
            item("&Web site...", "HelpWebItem", keys(Qt::CTRL | Qt::Key_I),
                 "Visit our web site for late breaking news...", &TMainForm::HelpWeb),
        end(),
    });
    // The separator was stored by the separator entry in the Window table; it starts hidden.
    m_windowListSeparator->setVisible(false);
    // ViewMenu runs each time the View menu is about to open, before its items are drawn.
    connect(View1, &QMenu::aboutToShow, this, &TMainForm::ViewMenu);

    // Ctrl+F4 closes the active child window, as in every multiple-document frame.
    QAction *closeChild = new QAction(this);
    closeChild->setObjectName(QStringLiteral("CloseChildAction"));
    closeChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // WindowShortcut makes Ctrl+F4 fire while focus is anywhere in the main window, not only on a
    // particular widget. The action is added to the form but to no menu.
    closeChild->setShortcutContext(Qt::WindowShortcut);
    // The shortcut is wired straight to the MDI area, so it closes whichever sub-window is active
    // at that moment.
    connect(closeChild, &QAction::triggered, m_mdi, &QMdiArea::closeActiveSubWindow);
    addAction(closeChild);

    // The active archive window's commands, for the tool bar and the short-cut bar.
    const struct
    {
        // Address of the form's QAction pointer that the loop fills.
        QAction **action;
        const char *name;
        const char *caption;
        Handler handler;
    } archiveCommands[] = {
        {&ArchiveAdd, "ArchiveAdd", "Add", &TMainForm::AddFileToArchive},
        {&ArchiveFileExtract, "ArchiveFileExtract", "Extract", &TMainForm::ExtractFromArchive},
        {&ArchiveFileExtractOpen, "ArchiveFileExtractOpen", "Extract && Open", &TMainForm::ExtractOpenFromArchive},
        {&ArchiveFileDelete, "ArchiveFileDelete", "Delete", &TMainForm::DeleteFromArchive},
    };
    // Each command action is created owned by the form, starts disabled, and goes into no menu
    // here.
    for (const auto &c : archiveCommands) {
        *c.action = new QAction(QString::fromLatin1(c.caption), this);
        (*c.action)->setObjectName(QString::fromLatin1(c.name));
        (*c.action)->setEnabled(false);
        // The handler is a pointer to a member of TMainForm, called on this form when the action
        // is triggered.
        connect(*c.action, &QAction::triggered, this, c.handler);
    }

    // The frame's right-click menu.
    MainPopupMenu = new QMenu(this);
    MainPopupMenu->setObjectName(QStringLiteral("MainPopupMenu"));
    build(this, MainPopupMenu, {
        menu("Wizards", "PopupWizards1", "Wizard operations..."),
            item("Master...", "PopupMasterWizardItem", {}, "Use the Wizard Master to choose the appropriate wizard...",
                 &TMainForm::FileMasterWizard, nullptr, MenuEntry::Plain, 1000000352),
            separator(),
            item("Archive...", nullptr, {}, "Use the Archive Wizard to work with an archive of files...",
                 &TMainForm::FileArchiveWizard),
            item("Transfer...", nullptr, {},
                 "Use the Transfer Wizard to transfer information to and from the clipboard...",
                 &TMainForm::FileTransferWizard),
            item("Wipe...", nullptr, {}, "Use the Wipe Wizard to wipe files and prevent their recovery...",
                 &TMainForm::FileWipeWizard),
            item("Settings...", nullptr, {}, "Use the Settings Wizard to configure Kryzel...",
                 &TMainForm::FileSettingsWizard),
        end(),
        separator(),
        item("Archive", nullptr, {}, "Open an existing or create a new archive...", &TMainForm::FileArchive),
        menu("Transfer", "PopupTransfer", "Transfer operations"),
            item("To Clipboard...", nullptr, {}, "Transfer information to the clipboard...", &TMainForm::FileTransferTo),
            item("From Clipboard...", nullptr, {}, "Retrieve information from the clipboard...",
                 &TMainForm::FileTransferFrom),
        end(),
        item("Hiding", "PopupHidingItem", {}, "Hide and retrieve archives using Word and Excel files...",
             &TMainForm::FileHiding),
        item("Wipe", nullptr, {}, "Wipe files and prevent their recovery...", &TMainForm::FileWipe),
        separator(),
        item("Settings", nullptr, {}, "Program settings...", &TMainForm::FileSettings),
        separator(),
        item("Exit", nullptr, {}, "Exit Kryzel...", &TMainForm::FileExit),
    });

    // The bars', the status bar's and the tray icon's menus.
    ToolBarPopupMenu = new QMenu(this);
    ToolBarPopupMenu->setObjectName(QStringLiteral("ToolBarPopupMenu"));
    // All five positions share one RadioOrNone group, because radio items in one menu go into one
    // group.
    build(this, ToolBarPopupMenu, {
        item("Top", "ToolBarTop", {}, "Move tool bar to top of window...", &TMainForm::ToolBarTop, nullptr, radio),
        item("Bottom", "ToolBarBottom", {}, "Move tool bar to bottom of window...", &TMainForm::ToolBarBottom,
             nullptr, radio),
        item("Left", "ToolBarLeft", {}, "Move tool bar to left of window...", &TMainForm::ToolBarLeft, nullptr,
             radio),
        item("Right", "ToolBarRight", {}, "Move tool bar to right of window...", &TMainForm::ToolBarRight, nullptr,
             radio),
        item("Hide", "ToolBarHide", {}, "Hide Tool Bar and show Shortcut Bar...", &TMainForm::ToolBarHide, nullptr,
             radio),
    });
    // ToolBarPopUp runs before each showing of this menu.
    connect(ToolBarPopupMenu, &QMenu::aboutToShow, this, &TMainForm::ToolBarPopUp);

    BarPopUpMenu = new QMenu(this);
    BarPopUpMenu->setObjectName(QStringLiteral("BarPopUpMenu"));
    build(this, BarPopUpMenu, {
        item("Left", "ShortCutBarLeft", {}, "Move Shortcut Bar to left of window...", &TMainForm::ShortCutBarLeft,
             nullptr, radio),
        item("Right", "ShortCutBarRight", {}, "Move Shortcut Bar to right of window...",
             &TMainForm::ShortCutBarRight, nullptr, radio),
        item("Hide", "ShortCutBarHide", {}, "Hide Shortcut Bar and show Tool Bar...", &TMainForm::ShortCutBarHide,
             nullptr, radio),
    });
    // ShortCutBarPopUp runs before each showing, as ToolBarPopUp does for the tool bar's menu.
    connect(BarPopUpMenu, &QMenu::aboutToShow, this, &TMainForm::ShortCutBarPopUp);

    StatusBarPopupMenu = new QMenu(this);
    StatusBarPopupMenu->setObjectName(QStringLiteral("StatusBarPopupMenu"));
    // These two use Radio, an exclusive group: once one is checked, clicking it again leaves it
    // checked.
    build(this, StatusBarPopupMenu, {
        item("Full details", "FullDetails", {}, "Display full information in status bar...",
             &TMainForm::StatusBarFullDetails, nullptr, MenuEntry::Radio),
        item("Message only", "MessageOnly", {}, "Display messages only in status bar...",
             &TMainForm::StatusBarMessageOnly, nullptr, MenuEntry::Radio),
    });
    // StatusBarPopUp runs before each showing of this menu.
    connect(StatusBarPopupMenu, &QMenu::aboutToShow, this, &TMainForm::StatusBarPopUp);

    TrayPopup = new QMenu(this);
    TrayPopup->setObjectName(QStringLiteral("TrayPopup"));
    // The tray items pass null hints, so build sets no status tips for them.
    build(this, TrayPopup, {
        item("Maximise", "TrayMaximise", {}, nullptr, &TMainForm::TrayMaximise),
        item("Restore", "TrayRestore", {}, nullptr, &TMainForm::TrayRestore),
        separator(),
        item("Help", "TrayHelp", {}, nullptr, &TMainForm::TrayHelp),
        separator(),
        item("Exit", "TrayExit", {}, nullptr, &TMainForm::TrayExit),
    });

    // The frame's viewport hands its context-menu events to the frame itself.
    m_mdi->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the custom policy the area emits a position local to itself; the lambda maps it to
    // screen coordinates, which popup expects.
    connect(m_mdi, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { MainPopupMenu->popup(m_mdi->mapToGlobal(at)); });
    // Qt emits subWindowActivated with a null sub-window when no child is active, so
    // childActivated also runs when the last child loses activation.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TMainForm::childActivated);
}

} // namespace kryzel
