#pragma once

#include "widgets/PathLabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <string>

namespace kryzel::test {

// The visible controls inside `area` that are squeezed below the size they need to
// show their text, or that reach outside `area`. Empty when everything shows whole.
// A path label elides on purpose and counts as whole.
inline std::string clippedControls(QWidget *area)
{
    QStringList problems;
    const QRect bounds = area->rect();
    for (QWidget *w : area->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(area) || w->window() != area->window())
            continue;
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
                             || qobject_cast<QGroupBox *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        if (!control && !label)
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                       : w->objectName();
        const QString text = label ? label->text() : QString();
        const QString what = name + QLatin1Char(' ') + text.left(30);
        const QRect inArea(w->mapTo(area, QPoint(0, 0)), w->size());
        if (!bounds.contains(inArea))
            problems << what + QStringLiteral(" reaches outside");
        if (label && label->wordWrap()) {
            if (!text.isEmpty() && w->height() < label->heightForWidth(w->width()))
                problems << what + QStringLiteral(" is cut short");
            continue;
        }
        if (qobject_cast<PathLabel *>(w))
            continue;
        const QSize need = control ? w->minimumSizeHint() : w->sizeHint();
        if (w->height() < need.height() || (label && !text.isEmpty() && w->width() < need.width()))
            problems << what + QStringLiteral(" is squeezed");
    }
    return problems.join(QStringLiteral("; ")).toStdString();
}

// The object names of `among`, in the order Tab reaches them from `start`, each once.
inline QStringList tabOrder(QWidget *start, const QList<QWidget *> &among)
{
    QStringList order;
    QWidget *w = start;
    do {
        if (among.contains(w) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    return order;
}

} // namespace kryzel::test
