#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kryzel {

class KeyAnimation;

// The frame every wizard shares: a picture column at the left, the pages in the middle,
// Cancel, Back, Next (the default button) and Finish at the bottom. Next and Back turn
// the page as GetNextPage and GetPriorPage say; after every change of page Back and
// Next are enabled when such a page exists and CheckButtons applies the page's rules.
class WizardDialog : public QDialog
{
    Q_OBJECT
public:
    WizardDialog(QWidget *owner, const QString &objectName, const QString &caption, int helpContext);

    int page() const;
    int pageCount() const;
    QPushButton *backButton() const { return BackButton; }
    QPushButton *nextButton() const { return NextButton; }
    QPushButton *finishButton() const { return FinishButton; }
    QPushButton *cancelButton() const { return CancelButton; }

    // The page after or before a page; -1 = none. By default the following or preceding one.
    virtual int GetNextPage(int current) const;
    virtual int GetPriorPage(int current) const;

public Q_SLOTS:
    void reject() override;

protected:
    // Adds a page with its bold heading, a thin black rule and its wrapped texts; the
    // page's controls go into the layout returned, before its closing stretch.
    QVBoxLayout *addPage(const QString &heading, const QStringList &texts);
    // Shows the first page; call at the end of the constructor.
    void start();
    void setPage(int page);
    void nextOn();
    void nextOff();

    virtual void CheckButtons() = 0;
    // "Click" after the page has turned.
    virtual void BackButtonClick();
    virtual void NextButtonClick();
    // "Close", then Cancel or OK.
    virtual void CancelButtonClick();
    virtual void FinishButtonClick();

    void showEvent(QShowEvent *event) override;

    QStackedWidget *Notebook1 = nullptr;
    KeyAnimation *RxGIFAnimator1 = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *NextButton = nullptr;
    QPushButton *FinishButton = nullptr;
};

// A text in bold.
void makeBold(QLabel *label);

// A wizard's buttons, as a page turn sees them.
struct WizardButtons
{
    QPushButton *back;
    QPushButton *next;
    QPushButton *finish;
    QPushButton *cancel;
};

// Runs a page's rule for its buttons and focus after a turn so that Return goes on and
// never back or out: before the rule the focus is on Next when it is enabled; a focus
// the rule leaves on Back, Cancel or a control that cannot take it goes to Next, else
// Finish, else the page's first control. A control the rule chooses keeps it.
void turnPage(QWidget *page, const WizardButtons &buttons, const std::function<void()> &rule);

} // namespace kryzel
