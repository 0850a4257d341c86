/*
 * Implements the tip-of-the-day window as one shared instance tracked by s_current, which goes
 * null when the delete-on-close window is destroyed. showNextTip reads the stored tip and show
 * flag, advances with nextTipAfter and shows the window. Each tip change and each check-box toggle
 * saves the tip, the flag and today's date through saveState. An application-wide event filter
 * hides the window while a modal window is open and puts it back at its old place afterwards.
 */
#include "shell/TipWindow.h"

#include "platform/IniFile.h"
#include "resources/Strings.h"
#include "widgets/DialogParts.h"
#include "widgets/SoundEffect.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace kryzel {
namespace {

const QString kSection = QStringLiteral("TipOfTheDay");

// Wraps past the last tip and repairs any stored id outside the range: 10005 gives 10006, 10017
// gives 10000, and 0 or 99999 gives 10000.
int nextTipAfter(int id)
{
    if (id < TTipForm::FirstTip || id >= TTipForm::LastTip)
        return TTipForm::FirstTip;
    return id + 1;
}

} // namespace

QPointer<TTipForm> TTipForm::s_current;

TTipForm::TTipForm(QWidget *parent, const QString &iniPath)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("TipForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Kryzel Ostrel Tips"));

    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto *heading = new QLabel(QStringLiteral("Did you know..."), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    heading->setFont(f);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("TipText"));
    m_text->setWordWrap(true);
    // One size for every tip: the text takes the longest tip's height at its width.
    int textHeight = 80;
    // Each string from FirstTip to LastTip is measured 320 pixels wide in a very tall box, so
    // wrapping alone sets its height; 80 is the floor.
    for (int id = FirstTip; id <= LastTip; ++id)
        textHeight = qMax(textHeight, m_text->fontMetrics()
                                          .boundingRect(QRect(0, 0, 320, 100000), Qt::TextWordWrap, loadString(id))
                                          .height());
    m_text->setFixedSize(320, textHeight);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_showTips = new QCheckBox(QStringLiteral("&Show tips at start up"), this);
    m_showTips->setObjectName(QStringLiteral("ShowTips"));
    auto *next = new QPushButton(QStringLiteral("&Next Tip"), this);
    next->setObjectName(QStringLiteral("NextButton"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);

    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(heading);
    texts->addWidget(m_text, 1);
    top->addLayout(texts, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_showTips);
    bottom->addStretch(1);
    bottom->addWidget(next);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    fixSizeToContents(this, QSize());

    connect(next, &QPushButton::clicked, this, &TTipForm::nextClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_showTips, &QCheckBox::toggled, this, [this] { saveState(); });
    // Application-wide, so Show and Hide events of every window reach eventFilter, not just this
    // dialog's.
    qApp->installEventFilter(this);
}

bool TTipForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto *window = qobject_cast<QWidget *>(watched);
        // Only other modal top-level windows matter; the check is deferred to the next event-loop
        // pass so activeModalWidget already reflects the window just shown or hidden.
        if (window && window != this && window->isWindow() && window->isModal())
            QTimer::singleShot(0, this, &TTipForm::followModalWindows);
    }
    return QDialog::eventFilter(watched, event);
}

void TTipForm::followModalWindows()
{
    const bool modalOpen = QApplication::activeModalWidget() != nullptr;
    if (modalOpen && isVisible()) {
        // The flag separates a hide done here from a close by the user, so only this hide is
        // undone later.
        m_hiddenForModal = true;
        m_placeBeforeModal = pos();
        hide();
    } else if (!modalOpen && m_hiddenForModal) {
        m_hiddenForModal = false;
        // Back at the same place (the window manager's frame would move it otherwise).
        move(m_placeBeforeModal);
        show();
    }
}

QString TTipForm::tipText() const
{
    return m_text->text();
}

void TTipForm::showTip(int id)
{
    m_tipId = id;
    m_text->setText(loadString(id));
    // Every tip shown is saved at once, so the next showNextTip continues after it.
    saveState();
}

void TTipForm::nextClicked()
{
    PlaySoundEffect(Click);
    showTip(nextTipAfter(m_tipId));
}

void TTipForm::saveState()
{
    IniFile ini(m_iniPath);
    // Loaded before writing, so the file's current contents are the base for the saved file.
    ini.load();
    ini.writeInteger(kSection, QStringLiteral("CurrentTip"), m_tipId);
    ini.writeInteger(kSection, QStringLiteral("ShowTips"), m_showTips->isChecked() ? 1 : 0);
    ini.writeString(kSection, QStringLiteral("LastShown"), QDate::currentDate().toString(Qt::ISODate));
    // The tips' place is no one's data: a file that cannot be written only shows the
    // same tip again.
    (void)ini.save();
}

TTipForm *TTipForm::showNextTip(QWidget *parent, const QString &iniPath, bool force)
{
    IniFile ini(iniPath);
    ini.load();
    // Asked for from the menu, tips are switched back on.
    const bool showTips = force || ini.readInteger(kSection, QStringLiteral("ShowTips"), 1) != 0;
    if (!showTips)
        return nullptr;
    // Defaults to LastTip, so a file without the key starts at FirstTip.
    const int last = ini.readInteger(kSection, QStringLiteral("CurrentTip"), LastTip);
    // The QPointer goes null once a closed window is deleted, so a new window is built then;
    // otherwise the open one is reused.
    if (!s_current)
        s_current = new TTipForm(parent, iniPath);
    // Signals are blocked so the toggle does not save with the old tip id; showTip saves the right
    // one next. With force, the box ends up checked and ShowTips is written as 1.
    s_current->m_showTips->blockSignals(true);
    s_current->m_showTips->setChecked(showTips);
    s_current->m_showTips->blockSignals(false);
    s_current->showTip(nextTipAfter(last));
    s_current->show();
    s_current->raise();
    return s_current;
}

void TTipForm::closeTip()
{
    // Closing deletes the window, which also clears s_current.
    if (s_current)
        s_current->close();
}

TTipForm *TTipForm::current()
{
    return s_current;
}

} // namespace kryzel
