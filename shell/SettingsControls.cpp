/*
 * RadioGroup puts radio buttons in a titled box and signals an item's index once it becomes
 * checked. SettingsControls copies the stored settings and the main form's bar state into these
 * groups and the Passes list. BarSelection keeps the tool bar and short cut bar choices apart.
 * writeBack stores every value, docks the bars and logs the names of changed settings. load sets
 * m_loading so the bar rule stays quiet while the controls are filled.
 */
#include "shell/SettingsControls.h"

#include "platform/EventLog.h"
#include "platform/Settings.h"
#include "widgets/ExceptionWindow.h"
#include "shell/MainWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>

namespace kryzel {

RadioGroup::RadioGroup(const QString &objectName, const QString &caption, const QStringList &items, int columns,
                       const QString &hint, int helpContext)
    : m_group(new QButtonGroup(this))
{
    setObjectName(objectName);
    setTitle(caption);
    setToolTip(hint);
    setProperty("helpContext", helpContext);
    auto *grid = new QGridLayout(this);
    // Buttons fill column by column with the row count rounded up; e.g. 5 items in 2 columns gives
    // 3 rows, items 0-2 in the first column and 3-4 in the second.
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        button->setObjectName(objectName + QString::number(i));
        // Each button's id is its position, so checkedId() is the item index, and -1 while none is
        // checked.
        m_group->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows);
    }
    // idToggled fires for both the button that turns off and the one that turns on, so only the
    // checked side emits, giving one itemChosen per change.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT itemChosen(id);
    });
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index that has no button is ignored and the current choice stays.
    if (QAbstractButton *b = m_group->button(index))
        b->setChecked(true);
}

QRadioButton *RadioGroup::item(int index) const
{
    return qobject_cast<QRadioButton *>(m_group->button(index));
}

int RadioGroup::count() const
{
    return int(m_group->buttons().size());
}

QComboBox *makePassesList(const QString &hint, int helpContext)
{
    auto *list = new QComboBox;
    list->setObjectName(QStringLiteral("Passes"));
    list->setToolTip(hint);
    list->setProperty("helpContext", helpContext);
    // Item i sits at position i and carries data i, so for 0 to 10 the current index equals the
    // pass count.
    for (int i = 0; i <= 10; ++i)
        list->addItem(QString::number(i), i);
    return list;
}

void SettingsControls::load(const TMainForm &form)
{
    m_loading = true;
    const Settings &s = settings();
    // Each two-item group shows false as item 0 and true as item 1.
    const auto setSwitch = [](RadioGroup *g, bool on) { g->setItemIndex(on ? 1 : 0); };
    setSwitch(Hints, s.Hints);
    setSwitch(Minimise, s.Tray);
    setSwitch(Tempest, s.Tempest);
    setSwitch(StatusBar, s.Details);
    setSwitch(International, s.International);
    setSwitch(Shredder, s.Shredder);
    setSwitch(DeleteAfterUse, s.DeleteAfterUse);
    setSwitch(Beep, s.Beep);
    setSwitch(MessageWindow, s.MessageWindow);
    setSwitch(Sound, s.Sound);
    // The International group is always left disabled after loading.
    International->setEnabled(false);

    m_storedPasses = s.Passes;
    // A stored count outside 0-10 is added as an extra item after "10" and chosen; e.g. 25 becomes
    // item "25" at position 11.
    if (m_storedPasses >= 0 && m_storedPasses <= 10) {
        Passes->setCurrentIndex(m_storedPasses);
    } else {
        Passes->addItem(QString::number(m_storedPasses), m_storedPasses);
        Passes->setCurrentIndex(Passes->count() - 1);
    }

    // The form's edge number is one more than the item index, so edge 1 picks Top, matching the +1
    // in writeBack.
    ToolBar->setItemIndex(form.toolBarEdge() - 1);
    // A hidden tool bar shows as Hide with its group disabled and the short cut bar group enabled;
    // the next block does the reverse for a hidden short cut bar.
    if (!form.toolBarShown()) {
        ToolBar->setItemIndex(ToolBarHide);
        ToolBar->setEnabled(false);
        OutLookBar->setEnabled(true);
    }
    OutLookBar->setItemIndex(form.shortCutBarAtRight() ? 1 : 0);
    if (!form.shortCutBarShown()) {
        OutLookBar->setItemIndex(OutLookBarHide);
        OutLookBar->setEnabled(false);
        ToolBar->setEnabled(true);
    }
    m_loading = false;
}

void SettingsControls::connectBarSelection(QObject *context, const QString &module)
{
    for (RadioGroup *g : {ToolBar, OutLookBar}) {
        QObject::connect(g, &RadioGroup::itemChosen, context, [this, g, module] {
            // Each choice runs the rule inside guarded with the module name and line.
            guarded(module, __LINE__, [&] { BarSelection(g); });
        });
    }
}

void SettingsControls::BarSelection(RadioGroup *changed)
{
    // While load fills the controls, the rule must not overwrite the loaded states.
    if (m_loading)
        return;
    if (changed == ToolBar) {
        // Hide on one bar enables the other group and chooses its first place, while any place
        // disables the other group. If that choice changes, the other group's itemChosen runs this
        // rule again for that group.
        if (ToolBar->itemIndex() == ToolBarHide) {
            OutLookBar->setEnabled(true);
            OutLookBar->setItemIndex(0);
        } else {
            OutLookBar->setEnabled(false);
        }
    } else if (changed == OutLookBar) {
        if (OutLookBar->itemIndex() == OutLookBarHide) {
            ToolBar->setEnabled(true);
            ToolBar->setItemIndex(0);
        } else {
            ToolBar->setEnabled(false);
        }
    }
}

void SettingsControls::writeBack(TMainForm &form) const
{
    Settings &s = settings();
    // The copy taken before any write is what the change list is built from.
    const Settings before = s;
    // Any index other than 0 counts as on, including -1 when nothing is chosen.
    const auto on = [](const RadioGroup *g) { return g->itemIndex() != 0; };
    s.Hints = on(Hints);
    s.Tray = on(Minimise);
    s.Tempest = on(Tempest);
    s.Details = on(StatusBar);
    s.International = on(International);
    s.Shredder = on(Shredder);
    s.DeleteAfterUse = on(DeleteAfterUse);
    s.Beep = on(Beep);
    s.MessageWindow = on(MessageWindow);
    s.Sound = on(Sound);
    // The position is the count; the extra entry of a stored count outside 0-10 keeps it.
    s.Passes = Passes->currentIndex() <= 10 ? Passes->currentIndex() : m_storedPasses;

    // Hide or no choice leaves the tool bar where it is; indices 0-3 dock it at edges 1-4.
    if (ToolBar->itemIndex() >= 0 && ToolBar->itemIndex() < ToolBarHide)
        form.dockToolBar(ToolBar->itemIndex() + 1);
    if (OutLookBar->itemIndex() >= 0 && OutLookBar->itemIndex() < OutLookBarHide)
        form.dockShortCutBar(OutLookBar->itemIndex() == 1);
    // Whether the tool bar group is enabled is passed on as the choice of which bar to show.
    form.showOneBar(ToolBar->isEnabled());

    QStringList changed;
    const auto note = [&](bool differs, const char *name) {
        if (differs)
            changed.append(QString::fromLatin1(name));
    };
    note(before.Hints != s.Hints, "Hints");
    note(before.Tray != s.Tray, "Tray");
    note(before.Tempest != s.Tempest, "Tempest");
    note(before.Details != s.Details, "Details");
    note(before.International != s.International, "International");
    note(before.Shredder != s.Shredder, "Shredder");
    note(before.DeleteAfterUse != s.DeleteAfterUse, "DeleteAfterUse");
    note(before.Beep != s.Beep, "Beep");
    note(before.MessageWindow != s.MessageWindow, "MessageWindow");
    note(before.Sound != s.Sound, "Sound");
    note(before.Passes != s.Passes, "Passes");
    // The changed names are joined by spaces, e.g. "Beep Passes", and the text is empty when
    // nothing changed.
    logEvent(QStringLiteral("settings"), changed.join(QLatin1Char(' ')));
}

} // namespace kryzel
