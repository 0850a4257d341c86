/*
 * Declares the Settings dialog. It owns its SettingsControls by value and exposes them, the tab
 * widget and the three buttons through read-only accessors. reject is overridden so that Esc and
 * the close box take the Cancel path.
 */
#pragma once

#include "shell/SettingsControls.h"

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace kryzel {

class TMainForm;

// The tabbed "Settings" dialog: every editable setting at once, written back on OK.
class TSettingsWizard : public QDialog
{
    Q_OBJECT
public:
    explicit TSettingsWizard(TMainForm *owner);

    // The controls live inside the dialog, so the returned reference is valid only while the
    // dialog exists.
    const SettingsControls &controls() const { return m_controls; }
    QTabWidget *pages() const { return PageControl1; }
    QPushButton *okButton() const { return OKButton; }
    QPushButton *cancelButton() const { return CancelButton; }
    QPushButton *helpButton() const { return HelpButton; }

public Q_SLOTS:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OKClicked();
    void CancelClicked();
    void HelpButtonClick();
    void TabChange();

    // The owner passed to the constructor; OK writes the settings back into it.
    TMainForm *m_form;
    SettingsControls m_controls;
    QTabWidget *PageControl1 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
};

} // namespace kryzel
