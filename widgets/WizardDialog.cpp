/*
 * Builds the frame every wizard shares and runs its page turns. The constructor lays out a picture
 * column holding an animation, a stacked widget for the pages and a bottom row of buttons wired to
 * the click methods. A subclass adds pages with addPage and then calls start, which gives every
 * page one height and shows page 0. Each turn goes through setPage: it enables Back and Next from
 * GetPriorPage and GetNextPage, then lets turnPage run the subclass's CheckButtons and settle the
 * focus so that Return moves forward. Cancel, Finish and reject each end the dialog through a
 * click method that plays a sound.
 */
#include "widgets/WizardDialog.h"

#include "widgets/DialogParts.h"
#include "widgets/KeyAnimation.h"
#include "widgets/SoundEffect.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kryzel {

void makeBold(QLabel *label)
{
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
}

namespace {

// The first control of the page that Tab reaches.
QWidget *firstControl(QWidget *page)
{
    // Walks the focus chain once round from the page, so candidates come in Tab's order. The walk
    // stops on coming back to the page, and returns null when no enabled, visible, Tab-reachable
    // descendant exists.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
            && w->isVisibleTo(page->window()))
            return w;
    }
    return nullptr;
}

void focusForward(QWidget *page, const WizardButtons &b)
{
    // Tries Next, then Finish, then the page's first control. When none of them can take the
    // focus, it stays where the rule left it.
    if (b.next->isEnabled())
        b.next->setFocus();
    else if (b.finish->isEnabled())
        b.finish->setFocus();
    else if (QWidget *control = firstControl(page))
        control->setFocus();
}

} // namespace

void turnPage(QWidget *page, const WizardButtons &buttons, const std::function<void()> &rule)
{
    // Focus goes to Next before the rule runs, so a rule that never touches the focus ends with it
    // on Next.
    if (buttons.next->isEnabled())
        buttons.next->setFocus();
    rule();
    QWidget *window = page->window();
    QWidget *focus = window->focusWidget();
    // Back and Cancel are turned away because Return presses the focused auto-default button, and
    // that would go back or leave the wizard.
    if (!focus || focus == buttons.back || focus == buttons.cancel || !focus->isEnabled()
        || !focus->isVisibleTo(window))
        focusForward(page, buttons);
}

WizardDialog::WizardDialog(QWidget *owner, const QString &objectName, const QString &caption, int helpContext)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setProperty("helpContext", helpContext);
    setMinimumSize(427, 273);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    outer->addLayout(middle, 1);

    auto *picture = new QFrame(this);
    picture->setObjectName(QStringLiteral("Panel1"));
    picture->setFixedWidth(129);
    picture->setFrameShape(QFrame::StyledPanel);
    auto *pictureLayout = new QVBoxLayout(picture);
    RxGIFAnimator1 = new KeyAnimation(picture, 8, 166);
    RxGIFAnimator1->setObjectName(QStringLiteral("RxGIFAnimator1"));
    RxGIFAnimator1->setFixedSize(64, 64);
    pictureLayout->addStretch();
    pictureLayout->addWidget(RxGIFAnimator1, 0, Qt::AlignHCenter);
    pictureLayout->addStretch();
    middle->addWidget(picture);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    middle->addWidget(Notebook1, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setMinimumHeight(41);
    auto *buttons = new QHBoxLayout(panel);
    // Made in the order Tab takes: from a page's controls to Back, Next and Finish,
    // then Cancel.
    BackButton = new QPushButton(QStringLiteral("<< &Back"), panel);
    BackButton->setObjectName(QStringLiteral("BackButton"));
    NextButton = new QPushButton(QStringLiteral("&Next >>"), panel);
    NextButton->setObjectName(QStringLiteral("NextButton"));
    FinishButton = new QPushButton(QStringLiteral("&Finish"), panel);
    FinishButton->setObjectName(QStringLiteral("FinishButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), panel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    // Cancel is added before the stretch so it sits alone at the left, with the other three at the
    // right. The layout order does not change the Tab order, which follows the order the buttons
    // were made in.
    for (QPushButton *b : {CancelButton, BackButton, NextButton, FinishButton}) {
        b->setMinimumSize(75, 25);
        // Enter presses the focused button (Finish on the last page); elsewhere Next.
        b->setAutoDefault(true);
        if (b != CancelButton)
            buttons->addWidget(b);
    }
    // Next is the default button, so Enter pressed in a control that is not a button turns the
    // page forward.
    NextButton->setDefault(true);
    outer->addWidget(panel);

    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(FinishButton, &QPushButton::clicked, this, [this] { FinishButtonClick(); });
    connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
    connect(NextButton, &QPushButton::clicked, this, [this] { NextButtonClick(); });
}

QVBoxLayout *WizardDialog::addPage(const QString &heading, const QStringList &texts)
{
    auto *page = new QWidget(Notebook1);
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(heading, page);
    makeBold(title);
    auto *line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: black"));
    layout->addWidget(title);
    layout->addWidget(line);
    for (const QString &text : texts) {
        auto *label = new QLabel(text, page);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    Notebook1->addWidget(page);
    return layout;
}

void WizardDialog::start()
{
    resize(minimumSizeHint().expandedTo(QSize(427, 273)));
    // The pages take the height the tallest needs with its texts wrapped at the page
    // width, so no page squeezes its controls and the window keeps one size.
    const int width = this->width() - 129;
    int height = 0;
    for (int i = 0; i < Notebook1->count(); ++i) {
        const QLayout *layout = Notebook1->widget(i)->layout();
        // A layout with word-wrapped labels reports a height for the given width; any other layout
        // falls back to its minimum height.
        height = qMax(height, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                          : layout->totalMinimumSize().height());
    }
    Notebook1->setMinimumHeight(height);
    // Activating the layout makes the new minimum height take effect before fixSizeToContents
    // runs.
    layout()->activate();
    fixSizeToContents(this, QSize(427, 273));
    setPage(0);
}

int WizardDialog::page() const
{
    return Notebook1->currentIndex();
}

int WizardDialog::pageCount() const
{
    return Notebook1->count();
}

int WizardDialog::GetNextPage(int current) const
{
    // With 3 pages and current 2, 2 + 1 is not below 3, so the result is -1 and Next is disabled.
    return current + 1 < pageCount() ? current + 1 : -1;
}

int WizardDialog::GetPriorPage(int current) const
{
    return current > 0 ? current - 1 : -1;
}

void WizardDialog::setPage(int page)
{
    Notebook1->setCurrentIndex(page);
    // Back and Next are enabled or disabled before turnPage runs, so both the rule and the focus
    // choice see their state for the new page.
    BackButton->setEnabled(GetPriorPage(page) >= 0);
    NextButton->setEnabled(GetNextPage(page) >= 0);
    turnPage(Notebook1->currentWidget(), {BackButton, NextButton, FinishButton, CancelButton},
             [this] { CheckButtons(); });
}

void WizardDialog::nextOn()
{
    NextButton->setEnabled(true);
    // Moves the focus onto Next as it becomes enabled, so that Return continues from the page.
    NextButton->setFocus();
}

void WizardDialog::nextOff()
{
    NextButton->setEnabled(false);
}

void WizardDialog::BackButtonClick()
{
    const int prior = GetPriorPage(page());
    // A click when there is no prior page does nothing and plays no sound.
    if (prior < 0)
        return;
    setPage(prior);
    PlaySoundEffect(Click);
}

void WizardDialog::NextButtonClick()
{
    const int next = GetNextPage(page());
    if (next < 0)
        return;
    setPage(next);
    PlaySoundEffect(Click);
}

void WizardDialog::CancelButtonClick()
{
    PlaySoundEffect(Close);
    done(mrCancel);
}

void WizardDialog::FinishButtonClick()
{
    PlaySoundEffect(Close);
    done(mrOk);
}

void WizardDialog::reject()
{
    CancelButtonClick();
}

void WizardDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Only a show the program itself asks for plays the sound.
    if (!event->spontaneous())
        PlaySoundEffect(Whoosh);
}

} // namespace kryzel
