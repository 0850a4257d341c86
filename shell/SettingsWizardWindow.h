#pragma once

#include "shell/SettingsControls.h"
#include "widgets/WizardDialog.h"

class QLabel;

namespace kryzel {

class TMainForm;

// The "Welcome to Kryzel" wizard: one setting a page, written back on Finish.
class TSetupWizard : public WizardDialog
{
    Q_OBJECT
public:
    explicit TSetupWizard(TMainForm *owner);

    const SettingsControls &controls() const { return m_controls; }
    QString shredderFolderText() const;

private:
    void CheckButtons() override;
    void FinishButtonClick() override;
    // Adds a page with the control under its texts.
    void addControlPage(const QString &heading, const QStringList &texts, QWidget *control);

    TMainForm *m_form;
    SettingsControls m_controls;
    QLabel *ShredderFolder = nullptr;
};

} // namespace kryzel
