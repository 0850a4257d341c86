/*
 * Builds and shows the modal "System Error" window for exceptions caught in handlers.
 * TExceptionForm lays out fixed-geometry labels for the file, line and reason, then grows
 * downwards when the reason wraps past its box. ReportException wraps everything in a try block
 * and refuses a second report while one is up. It logs the event and shows the form unless dialogs
 * are auto-answered. The std::exception overload only turns what() into text and hands it on.
 */
#include "widgets/ExceptionWindow.h"

#include "widgets/Dialogs.h"
#include "platform/EventLog.h"
#include "widgets/SoundEffect.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace kryzel {
namespace {

// Creates a child label at a fixed rectangle with the given weight, alignment and text colour; the
// colour is set as WindowText in the label's palette.
QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry, bool bold,
                  const QColor &colour, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(align);
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// True while a form is being shown. An exception raised during that time beeps instead of opening
// a second window over the first.
bool gReporting = false;

} // namespace

TExceptionForm::TExceptionForm(QWidget *owner, const QString &fileName, int line, const QString &reason)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ExceptionForm"));
    setWindowTitle(QStringLiteral("Kryzel"));
    // The design is fixed at 435 by 300: a 129-wide picture column, a 306-wide text panel, and a
    // 35-high button band starting at y 265.
    resize(435, 300);
    setModal(true);

    auto *graphic = new QLabel(this);
    graphic->setObjectName(QStringLiteral("GraphicPanel"));
    graphic->setGeometry(0, 0, 129, 265);
    graphic->setAlignment(Qt::AlignCenter);
    graphic->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(64, 64));

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(129, 0, 306, 265);
    makeLabel(panel, QStringLiteral("System Error"), QRect(8, 16, 277, 16), true, Qt::black);
    auto *rule = new QFrame(panel);
    rule->setGeometry(8, 32, 277, 2);
    rule->setFrameShape(QFrame::HLine);
    auto *text1 = makeLabel(panel, QStringLiteral("A potentially fatal error has occurred during the execution of this software."),
                            QRect(8, 49, 277, 32), false, Qt::black);
    text1->setWordWrap(true);
    auto *text2 = makeLabel(panel, QStringLiteral("Contact your nearest Halcor representative and quote the following information:"),
                            QRect(8, 84, 277, 32), false, Qt::black);
    text2->setWordWrap(true);
    const QColor navy(0, 0, 128);
    // The captions column is as wide as its widest caption; the reason wraps beside it.
    const QStringList captions{QStringLiteral("File:"), QStringLiteral("Line:"), QStringLiteral("Reason:")};
    // The column is at least 40 wide. A widest caption of 48 px gives a width of 50, so values
    // start at x 62 and are 223 wide, ending at x 285.
    int captionWidth = 40;
    for (const QString &caption : captions)
        captionWidth = qMax(captionWidth, panel->fontMetrics().horizontalAdvance(caption) + 2);
    const int valueX = 8 + captionWidth + 4;
    const int valueWidth = 285 - valueX;
    // Rows start at y 125 and step by 24: File at 125, Line at 149 and Reason at 173, whose box is
    // 88 high.
    for (int i = 0; i < int(captions.size()); ++i)
        makeLabel(panel, captions[i], QRect(8, 125 + 24 * i, captionWidth, 16), false, navy,
                  Qt::AlignRight | Qt::AlignTop);
    File = makeLabel(panel, QString(), QRect(valueX, 125, valueWidth, 16), true, Qt::black);
    File->setObjectName(QStringLiteral("File"));
    Line = makeLabel(panel, QString(), QRect(valueX, 149, valueWidth, 16), true, Qt::black);
    Line->setObjectName(QStringLiteral("Line"));
    Desc = makeLabel(panel, QString(), QRect(valueX, 173, valueWidth, 88), true, Qt::black);
    Desc->setObjectName(QStringLiteral("Desc"));
    Desc->setWordWrap(true);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("ButtonPanel"));
    buttons->setGeometry(0, 265, 435, 35);
    buttons->setAutoFillBackground(true);
    QPalette red = buttons->palette();
    red.setColor(QPalette::Window, Qt::red);
    buttons->setPalette(red);
    OKButton = new QPushButton(QStringLiteral("OK"), buttons);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(176, 5, 75, 25);
    OKButton->setDefault(true);
    OKButton->setToolTip(QStringLiteral("Please report this information to Halcor"));
    connect(OKButton, &QPushButton::clicked, this, &TExceptionForm::OKClicked);

    File->setText(fileName);
    Line->setText(QString::number(line));
    // A long path or name has no spaces to wrap at: it may break after a separator.
    QString shown = reason;
    // Each separator is followed by U+200B, a zero-width space, so word wrap may break there. For
    // example "a/b_c" becomes "a/", ZWSP, "b_", ZWSP, "c". reasonText strips these characters
    // again.
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char('_'), QLatin1Char('.'), QLatin1Char('-')})
        shown.replace(c, QString(c) + QChar(0x200B));
    Desc->setText(shown);
    // The window grows downwards until the whole reason shows.
    const int extra = qMax(0, Desc->heightForWidth(Desc->width()) - Desc->height());
    if (extra > 0) {
        Desc->resize(Desc->width(), Desc->height() + extra);
        panel->resize(panel->width(), panel->height() + extra);
        graphic->resize(graphic->width(), graphic->height() + extra);
        buttons->move(buttons->x(), buttons->y() + extra);
        resize(width(), height() + extra);
    }
}

QString TExceptionForm::fileText() const { return File->text(); }
QString TExceptionForm::lineText() const { return Line->text(); }
// Removes the zero-width spaces added for wrapping, so the reason reads as it was passed.
QString TExceptionForm::reasonText() const { return QString(Desc->text()).remove(QChar(0x200B)); }

void TExceptionForm::showEvent(QShowEvent *event)
{
    QApplication::beep();
    QDialog::showEvent(event);
}

void TExceptionForm::OKClicked()
{
    // Closing through reject makes exec return in ReportException.
    PlaySoundEffect(Click);
    reject();
}

void ReportException(const QString &reason, const QString &fileName, int line) noexcept
{
    try {
        // Without a QApplication no widget can be built, and with a report already on screen a
        // second one would stack on it. Either case ends in a beep.
        if (gReporting || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::beep();
            return;
        }
        gReporting = true;
        logEvent(QStringLiteral("exception"), fileName + QLatin1Char(' ') + QString::number(line));
        // The form lives only for this call. With auto-answering it is built but never shown, so
        // whole-process tests run on without a click.
        TExceptionForm form(nullptr, fileName, line, reason);
        if (!autoAnswerDialogs())
            form.exec();
        // The flag is cleared only after exec returns, because exec runs a nested event loop in
        // which other handlers may throw and report.
        gReporting = false;
    } catch (...) {
        // Anything thrown while building, logging or showing is swallowed, so the noexcept promise
        // holds. The flag is reset so later reports can show again.
        gReporting = false;
        QApplication::beep();
    }
}

void ReportException(const std::exception &e, const QString &fileName, int line) noexcept
{
    QString reason;
    try {
        // what() is read as local 8-bit text. If even this conversion throws, the report goes on
        // with an empty reason.
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    ReportException(reason, fileName, line);
}

} // namespace kryzel
