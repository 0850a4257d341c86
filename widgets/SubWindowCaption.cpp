#include "widgets/SubWindowCaption.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtMath>

namespace kryzel {
namespace {

// The styles elide the title once more inside its label, to this much less than the
// label's width (Fusion's margin; the common styles keep none).
constexpr int kLabelMargin = 14;
// A start of the path shorter than this tells nothing; "…" stands for all of it then.
constexpr int kShortestStart = 3;

QStyleOptionTitleBar titleBarOption(const QWidget *window, int width, Qt::WindowStates state)
{
    QStyleOptionTitleBar bar;
    bar.initFrom(window);
    bar.text = window->windowTitle();
    bar.titleBarFlags = window->windowFlags();
    bar.titleBarState = int(state);
    bar.subControls = QStyle::SC_All;
    bar.rect = QRect(0, 0, width, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, window));
    return bar;
}

QString fileNameOf(const QString &caption)
{
    return caption.mid(caption.lastIndexOf(QLatin1Char('/')) + 1);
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
        // Fitted to the label of the bar as it is now (normal, tiled, minimised), at
        // the font the bar is drawn in.
        QStyleOptionTitleBar titled = *bar;
        titled.text = widget->windowTitle();
        const int room = subControlRect(CC_TitleBar, &titled, SC_TitleBarLabel, widget).width() - kLabelMargin;
        titled.text = fitCaption(widget->windowTitle(), painter->fontMetrics(), room);
        const_cast<QWidget *>(widget)->setProperty("shownCaption", titled.text);
        QProxyStyle::drawComplexControl(control, &titled, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        const auto *sub = qobject_cast<const QMdiSubWindow *>(widget);
        if (metric != PM_MdiSubWindowMinimizedWidth || !sub || sub->windowTitle().isEmpty())
            return base;
        // A minimised window as wide as its file name needs, never narrower than the
        // style makes it nor wider than the area it lies in.
        const QStyleOptionTitleBar bar = titleBarOption(sub, base, Qt::WindowMinimized);
        const int label = subControlRect(CC_TitleBar, &bar, SC_TitleBarLabel, sub).width();
        const QFontMetricsF metrics(QApplication::font("QMdiSubWindowTitleBar"));
        const int name = qCeil(metrics.horizontalAdvance(fileNameOf(sub->windowTitle()))) + 1;
        const int wanted = base - label + kLabelMargin + name;
        const int area = sub->parentWidget() ? sub->parentWidget()->width() : wanted;
        return qMax(base, qMin(wanted, area));
    }
};

} // namespace

QString fitCaption(const QString &caption, const QFontMetrics &metrics, int width)
{
    // Measured as the styles elide, so what fits here is drawn as it is.
    const auto fits = [&](const QString &text) { return metrics.elidedText(text, Qt::ElideRight, width) == text; };
    if (fits(caption))
        return caption;
    const QString ellipsis(QChar(0x2026));
    const qsizetype slash = caption.lastIndexOf(QLatin1Char('/'));
    const QString name = caption.mid(slash + 1);
    if (slash > 0 && !name.isEmpty()) {
        const QString end = ellipsis + caption.mid(slash);
        if (fits(end)) {
            // As much of the start as fits beside it.
            qsizetype low = 0;
            qsizetype high = slash;
            while (low < high) {
                const qsizetype mid = (low + high + 1) / 2;
                if (fits(caption.left(mid) + end))
                    low = mid;
                else
                    high = mid - 1;
            }
            return low >= kShortestStart ? caption.left(low) + end : end;
        }
    }
    if (name.isEmpty())
        return metrics.elidedText(caption, Qt::ElideRight, width);
    return metrics.elidedText(name, Qt::ElideRight, width);
}

int titleTextRoom(const QWidget *window, int width)
{
    const QStyleOptionTitleBar bar = titleBarOption(window, width, window->windowState());
    return window->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, window).width()
           - kLabelMargin;
}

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
