#include "widgets/SubWindowCaption.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace kryzel {
namespace {

// The caption as it fits the width: whole; else its start, "…" and its file name (from
// the last "/"); else its middle left out.
QString fitted(const QString &caption, const QFontMetrics &fm, int width)
{
    if (fm.horizontalAdvance(caption) <= width)
        return caption;
    const QString ellipsis(QChar(0x2026));
    const qsizetype slash = caption.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString end = ellipsis + caption.mid(slash);
        const int room = width - fm.horizontalAdvance(end);
        qsizetype kept = slash;
        while (kept > 0 && fm.horizontalAdvance(caption.left(kept)) > room)
            --kept;
        if (kept > 0)
            return caption.left(kept) + end;
    }
    return fm.elidedText(caption, Qt::ElideMiddle, width);
}

class MiddleCaptionStyle : public QProxyStyle
{
public:
    // Over a fresh copy of the program's style, which the proxy owns.
    MiddleCaptionStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionTitleBar *>(option);
        if (control != CC_TitleBar || !bar || !widget || widget->windowTitle().isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionTitleBar titled = *bar;
        titled.text = widget->windowTitle();
        const int width = subControlRect(CC_TitleBar, &titled, SC_TitleBarLabel, widget).width();
        titled.text = fitted(widget->windowTitle(), titled.fontMetrics, width);
        const_cast<QWidget *>(widget)->setProperty("shownCaption", titled.text);
        QProxyStyle::drawComplexControl(control, &titled, painter, widget);
    }
};

} // namespace

void elideCaptionInTheMiddle(QMdiSubWindow *window)
{
    static QPointer<MiddleCaptionStyle> style;
    if (!style) {
        style = new MiddleCaptionStyle;
        style->setParent(qApp);
    }
    window->setStyle(style);
}

} // namespace kryzel
