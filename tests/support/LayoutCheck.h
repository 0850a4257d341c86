#pragma once

#include "widgets/PathLabel.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTextEdit>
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
        const QString wname = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                        : w->objectName();
        if (auto *header = qobject_cast<QHeaderView *>(w)) {
            // Every column caption whole in its section.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                const QString caption = header->model()
                    ? header->model()->headerData(i, header->orientation()).toString() : QString();
                if (header->isSectionHidden(i) || caption.isEmpty())
                    continue;
                const int need = header->fontMetrics().horizontalAdvance(caption) + 2 * margin;
                if (header->orientation() == Qt::Horizontal && header->sectionSize(i) < need)
                    problems << wname + QStringLiteral(" column ") + caption + QStringLiteral(" is cut short");
            }
            continue;
        }
        if (auto *memo = qobject_cast<QPlainTextEdit *>(w); memo && memo->isReadOnly()
            && memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            // A fixed text: every line of it inside the box.
            const int lines = memo->document()->documentLayout()->documentSize().toSize().height();
            const int lineHeight = memo->fontMetrics().lineSpacing();
            if (lines * lineHeight + 2 * int(memo->document()->documentMargin()) > memo->viewport()->height())
                problems << wname + QStringLiteral(" shows only part of its text");
            continue;
        }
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
            // A word longer than the line runs past the edge.
            if (!text.isEmpty() && w->width() < label->minimumSizeHint().width())
                problems << what + QStringLiteral(" has a word wider than itself");
            continue;
        }
        if (qobject_cast<PathLabel *>(w))
            continue;
        const QSize need = control ? w->minimumSizeHint() : w->sizeHint();
        if (w->height() < need.height() || (label && !text.isEmpty() && w->width() < need.width()))
            problems << what + QStringLiteral(" is squeezed");
        if (auto *push = qobject_cast<QPushButton *>(w); push && !push->text().isEmpty()) {
            // The caption inside the button's face.
            QStyleOptionButton option;
            option.initFrom(push);
            option.features = push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
            const QRect face = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
            QString caption = push->text();
            caption.remove(QLatin1Char('&'));
            int need = push->fontMetrics().horizontalAdvance(caption);
            if (!push->icon().isNull())
                need += push->iconSize().width() + 4;
            if (face.width() < need)
                problems << wname + QLatin1Char(' ') + caption + QStringLiteral(" is squeezed");
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()
                   && !qobject_cast<QPushButton *>(w) && w->width() < w->sizeHint().width()
                   && QString::fromLatin1(w->metaObject()->className()) != QLatin1String("QToolButton")) {
            problems << wname + QLatin1Char(' ') + button->text() + QStringLiteral(" is squeezed");
        }
    }
    return problems.join(QStringLiteral("; ")).toStdString();
}

// The buttons that a text of `window` tells the user to select or choose ("... the Next
// button ...") and that the window does not have, each with the start of its text. A
// button counts when its caption, without its accelerator mark, is the name or begins
// with it as a word ("the Read button" is "Read smart card"). Empty when every named
// button is there.
inline std::string missingNamedButtons(QWidget *window)
{
    QStringList captions;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        captions << b->text().remove(QLatin1Char('&')).trimmed();
    const auto has = [&](const QString &name) {
        for (const QString &caption : captions) {
            if (caption.compare(name, Qt::CaseInsensitive) == 0
                || (caption.startsWith(name, Qt::CaseInsensitive) && caption.at(name.size()) == QLatin1Char(' ')))
                return true;
        }
        return false;
    };
    QStringList problems;
    static const QRegularExpression button(QStringLiteral("\\bbutton\\b"));
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const QString text = label->text();
        for (auto it = button.globalMatch(text); it.hasNext();) {
            const QString before = text.left(it.next().capturedStart());
            const qsizetype the = before.lastIndexOf(QStringLiteral("the "), -1, Qt::CaseInsensitive);
            const QString name = the < 0 ? QString() : before.mid(the + 4).trimmed();
            if (!name.isEmpty() && !has(name))
                problems << name + QStringLiteral(" (") + text.left(40) + QStringLiteral("...)");
        }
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
