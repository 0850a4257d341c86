#include "widgets/SubWindowCaption.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <functional>

using namespace kryzel;

// What a caption keeps as its room shrinks: all of it; its start and its file name; "…"
// and the file name; the file name alone; last, the file name cut at its end. Whatever
// comes back fits the room as the styles measure it.
TEST(SubWindowCaption, TheFileNameGoesLast)
{
    const QFontMetrics metrics(QApplication::font());
    const QString ellipsis(QChar(0x2026));
    const QString caption = QStringLiteral("/home/someone/Documents/accounts/Household accounts.zip");
    const QString name = QStringLiteral("Household accounts.zip");
    const auto room = [&](const QString &text) { return metrics.horizontalAdvance(text) + 1; };
    const struct
    {
        const char *what;
        int width;
        std::function<bool(const QString &)> expected;
    } cases[] = {
        {"whole", room(caption), [&](const QString &s) { return s == caption; }},
        {"start and name", room(QStringLiteral("/home/some") + ellipsis + QLatin1Char('/') + name),
         [&](const QString &s) {
             return s.startsWith(QStringLiteral("/home/so")) && s.endsWith(ellipsis + QLatin1Char('/') + name);
         }},
        {"only the name after the ellipsis", room(ellipsis + QLatin1Char('/') + name),
         [&](const QString &s) { return s == ellipsis + QLatin1Char('/') + name; }},
        {"the name alone", room(name), [&](const QString &s) { return s == name; }},
        {"the name cut at its end", room(QStringLiteral("Household acc")),
         [&](const QString &s) { return s.startsWith(QStringLiteral("Household")) && s.endsWith(ellipsis); }},
    };
    for (const auto &c : cases) {
        const QString fitted = fitCaption(caption, metrics, c.width);
        EXPECT_TRUE(c.expected(fitted)) << c.what << ": " << fitted.toStdString();
        EXPECT_EQ(metrics.elidedText(fitted, Qt::ElideRight, c.width), fitted) << c.what;
    }
    // A caption without folders is cut at its end.
    const QString help = QStringLiteral("Quick help...");
    const QString cut = fitCaption(help, metrics, room(QStringLiteral("Quick")));
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Qu")) && cut.endsWith(ellipsis)) << cut.toStdString();
}
