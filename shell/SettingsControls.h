#pragma once

#include <QGroupBox>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace kryzel {

class TMainForm;

// A group of radio items laid out in columns; the item index is -1 while none is chosen.
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &objectName, const QString &caption, const QStringList &items, int columns,
               const QString &hint, int helpContext);

    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton *item(int index) const;
    int count() const;

Q_SIGNALS:
    // The chosen item changed, by the user or by the program.
    void itemChosen(int index);

private:
    QButtonGroup *m_group;
};

// The controls that the Settings dialog and the Settings Wizard share: loaded from the
// running program, kept in step by the bar-selection rule, written back on OK.
struct SettingsControls
{
    RadioGroup *Hints = nullptr;
    RadioGroup *Minimise = nullptr;
    RadioGroup *Tempest = nullptr;
    RadioGroup *StatusBar = nullptr;
    RadioGroup *International = nullptr;
    RadioGroup *Shredder = nullptr;
    RadioGroup *DeleteAfterUse = nullptr;
    RadioGroup *Beep = nullptr;
    RadioGroup *MessageWindow = nullptr;
    RadioGroup *Sound = nullptr;
    RadioGroup *ToolBar = nullptr;      // Top, Bottom, Left, Right, Hide
    RadioGroup *OutLookBar = nullptr;   // Left, Right, Hide
    QComboBox *Passes = nullptr;        // "0" to "10", and the stored value when outside

    // Loads every control; the bar-selection rule does not run meanwhile.
    void load(const TMainForm &form);
    // Makes both bar groups follow the rule; failures go to the reporter with the module.
    void connectBarSelection(QObject *context, const QString &module);
    // Writes every value and the bars back into the running program.
    void writeBack(TMainForm &form) const;

    static constexpr int ToolBarHide = 4;
    static constexpr int OutLookBarHide = 2;

private:
    void BarSelection(RadioGroup *changed);
    bool m_loading = false;
    int m_storedPasses = 0;
};

// The Passes list: "0" to "10", and the stored count when it lies outside them, so it is
// shown as it is and written back unchanged unless the user picks another value.
QComboBox *makePassesList(const QString &hint, int helpContext);

} // namespace kryzel
