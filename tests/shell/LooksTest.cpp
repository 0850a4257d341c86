// What a newcomer sees in the finished windows: where each wizard keeps Cancel, the
// pictures of the bars and the wizards, and the help pages.
#include "archive/ArchiveWizardWindow.h"
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingWindow.h"
#include "widgets/Dialogs.h"
#include "platform/Files.h"
#include "platform/SecretBytes.h"
#include "platform/Settings.h"
#include "widgets/KeyAnimation.h"
#include "widgets/HelpWindow.h"
#include "shell/MainWindow.h"
#include "shell/SettingsWizardWindow.h"
#include "tests/support/GuiTestSupport.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferWindow.h"
#include "wipe/WipeWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <set>

using namespace kryzel;
using namespace kryzel::test;

namespace {

// Uses the MainFormTest fixture unchanged, which supplies form, log, createForm and settle.
class LooksTest : public MainFormTest
{
};

// Every wizard of the program, made with the main window as its owner.
struct WizardCase
{
    const char *name;
    std::function<std::unique_ptr<QDialog>(TMainForm *)> make;
};

// Static, so the pointer handed to the transfer wizard stays valid after allWizards returns.
const SecretBytes &noKey()
{
    static const SecretBytes key;
    return key;
}

std::vector<WizardCase> allWizards()
{
    return {
        {"ArchiveWizard", [](TMainForm *f) { return std::make_unique<TArchiveWizard>(f); }},
        {"SetupWizard", [](TMainForm *f) { return std::make_unique<TSetupWizard>(f); }},
        {"WipeWizard", [](TMainForm *f) { return std::make_unique<TWipeWizard>(f); }},
        {"TransferWizard",
         [](TMainForm *f) {
             // The two empty callbacks give the wizard a host that does nothing when it calls
             // back.
             return std::make_unique<TTransferWizard>(f, TransferHost{&noKey, [] {}, [] {}});
         }},
    };
}

QPushButton *button(QDialog *d, const char *name)
{
    return d->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Maps the button's top-left corner into dialog coordinates, so buttons in different layouts can
// be compared along one axis.
int leftOf(QDialog *d, QPushButton *b)
{
    return b->mapTo(d, QPoint(0, 0)).x();
}

} // namespace

TEST_F(LooksTest, EveryWizardKeepsCancelAtTheLeftAndTabsBackNextFinishCancel)
{
    createForm();
    for (const WizardCase &c : allWizards()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> w = c.make(form.get());
        w->show();
        QPushButton *cancel = button(w.get(), "CancelButton");
        QPushButton *back = button(w.get(), "BackButton");
        QPushButton *next = button(w.get(), "NextButton");
        QPushButton *finish = button(w.get(), "FinishButton");
        ASSERT_TRUE(cancel && back && next && finish);
        // Cancel's right edge must lie strictly left of Back's left edge, and Back, Next and
        // Finish then run from left to right.
        EXPECT_LT(leftOf(w.get(), cancel) + cancel->width(), leftOf(w.get(), back));
        EXPECT_LT(leftOf(w.get(), back), leftOf(w.get(), next));
        EXPECT_LT(leftOf(w.get(), next), leftOf(w.get(), finish));
        // The buttons take Tab in the order Back, Next, Finish, Cancel.
        EXPECT_EQ(back->nextInFocusChain(), next);
        EXPECT_EQ(next->nextInFocusChain(), finish);
        EXPECT_EQ(finish->nextInFocusChain(), cancel);
        w->hide();
    }
}

// ---- extensions: one rule, letter case not counting ---------------------------------

namespace {

enum class Kind { Encrypted, Zip, Refused };

struct NameCase
{
    const char *name;
    Kind kind;
};

// Each name ends in one of the two archive extensions in lower, upper or mixed case, or must be
// refused. name.kzdx has a longer ending and name.KZD.txt ends in .txt, so only the last extension
// counts.
const NameCase kNames[] = {
    {"low.kzd", Kind::Encrypted}, {"UPPER.KZD", Kind::Encrypted}, {"Mixed.Kzd", Kind::Encrypted},
    {"plain.zip", Kind::Zip},      {"UP.ZIP", Kind::Zip},          {"Mixed.Zip", Kind::Zip},
    {"notes.txt", Kind::Refused},  {"name.kzdx", Kind::Refused},   {"name.KZD.txt", Kind::Refused},
};

// Hands out one queued answer per call, for either kind of chooser.
struct QueueChooser : FileChooser
{
    // Answers are taken from the front; once the list is empty, each chooser returns an empty
    // result.
    QStringList answers;
    QStringList openOrNewFiles(QWidget *, const QString &, const QString &, const QString &) override
    {
        return answers.isEmpty() ? QStringList() : QStringList{answers.takeFirst()};
    }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override
    {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

} // namespace

TEST(ExtensionRule, IgnoresLetterCase)
{
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.name);
        // The folder name has a dot of its own, so the rule has to look at the file name's ending,
        // not at the first dot in the path.
        const QString path = QStringLiteral("/some/folder.x/") + QString::fromLatin1(c.name);
        EXPECT_EQ(hasExtension(path, QStringLiteral(".kzd")), c.kind == Kind::Encrypted);
        EXPECT_EQ(hasExtension(path, QStringLiteral(".zip")), c.kind == Kind::Zip);
    }
    // A folder ending in .kzd does not make the file inside it an archive.
    EXPECT_FALSE(hasExtension(QStringLiteral("/a.kzd/name"), QStringLiteral(".kzd")));
}

TEST(ExtensionRule, ChoosersShowTheirPatternsAndListEveryLetterCase)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // All nine files exist on disk, so the dialog's model has something to filter.
    for (const NameCase &c : kNames)
        ASSERT_TRUE(test::writeAll(work.path() + QLatin1Char('/') + QString::fromLatin1(c.name), "x"));
    QFileDialog dialog(nullptr, QStringLiteral("Archive"), work.path(),
                       QStringLiteral("Kryzel & Zip archives (*.kzd *.zip);;All files (*.*)"));
    prepareChooser(dialog);
    // The filter reads as written, patterns and all.
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    // Item 0 must be the archive filter with its pattern list intact, exactly as it was passed to
    // the dialog.
    EXPECT_EQ(types->itemText(0), QStringLiteral("Kryzel & Zip archives (*.kzd *.zip)"));
    // The chooser lists the archives whatever their letter case, and nothing else.
    auto *model = dialog.findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    QStringList expected;
    for (const NameCase &c : kNames)
        if (c.kind != Kind::Refused)
            expected << QString::fromLatin1(c.name);
    expected.sort();
    // Reads the names the model lists under the work folder, sorted so that the comparison does
    // not depend on the model's order.
    const auto listed = [&] {
        QStringList names;
        const QModelIndex root = model->index(work.path());
        for (int i = 0; i < model->rowCount(root); ++i)
            names << model->index(i, 0, root).data().toString();
        names.sort();
        return names;
    };
    // The model fills in the background, so the check polls for up to ten seconds for the six
    // archive names and prints what was listed if they never match.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == expected; }, 10000)) << listed().join(' ').toStdString();
}

TEST_F(LooksTest, EveryEntryPointTakesAnArchiveExtensionInAnyLetterCase)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const auto pathOf = [&](const NameCase &c) { return work.path() + QLatin1Char('/') + QString::fromLatin1(c.name); };

    // The command line: only archives go to the opener.
    {
        // Made directly rather than through createForm, so the opener and the arguments are in
        // place before show starts the start-up handling.
        form = std::make_unique<TMainForm>();
        QStringList args, expected, opened;
        for (const NameCase &c : kNames) {
            args << pathOf(c);
            if (c.kind != Kind::Refused)
                expected << pathOf(c);
        }
        form->setArchiveOpener([&](const QString &path) { opened << path; });
        form->setArguments(args);
        form->show();
        // The Reminder sound marks that start-up has run, so by then every argument has been
        // handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events("sound").contains(QStringLiteral("Reminder")); }));
        EXPECT_EQ(opened, expected);
        // The window is destroyed and pending events are settled before the next part makes a new
        // window.
        form.reset();
        settle();
    }
    createForm();
    QueueChooser chooser;
    setFileChooser(&chooser);
    MessageRecorder messages;
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.name);
        // File > Archive: an encrypted archive asks for its key, a zip opens, anything
        // else is refused with its message.
        messages.clear();
        bool asked = false;
        // If a key form appears, the arranged callback clicks its Cancel button and sets asked; a
        // zip or a refused name never shows a key form.
        QPointer<QTimer> answer = whenModal<TKeyForm>(
            [](TKeyForm *f) {
                QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("CancelButton")), Qt::LeftButton);
            },
            &asked);
        chooser.answers = {pathOf(c)};
        form->FileArchive();
        // Removes the timer when no key form came; if the timer is already gone, the QPointer is
        // null and deleting it does nothing.
        delete answer.data();
        EXPECT_EQ(asked, c.kind == Kind::Encrypted);
        const bool zipWindow = !form->mdiArea()->subWindowList().isEmpty();
        EXPECT_EQ(zipWindow, c.kind == Kind::Zip);
        // A refused name gives exactly one message, id 1175, and the archives give none.
        EXPECT_EQ(messages.ids(), c.kind == Kind::Refused ? std::vector<int>{1175} : std::vector<int>{});
        form->mdiArea()->closeAllSubWindows();
        // Closing is not immediate, so the loop waits for the area to be empty before trying the
        // next name.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->mdiArea()->subWindowList().isEmpty(); }));

        // The Archive Wizard: the name is taken for the archive type it names.
        for (int type : {0, 1}) {
            SCOPED_TRACE(type);
            TArchiveWizard w(form.get());
            w.show();
            w.setType(type);
            // Two Next clicks reach the page with the Browse button.
            QTest::mouseClick(w.nextButton(), Qt::LeftButton);
            QTest::mouseClick(w.nextButton(), Qt::LeftButton);
            messages.clear();
            chooser.answers = {pathOf(c)};
            QTest::mouseClick(w.browseButton(), Qt::LeftButton);
            // For example, Mixed.Zip with type 1 is taken and enables Next, while with type 0 it
            // leaves the name empty and gives the refusal message.
            const bool taken = c.kind == (type == 0 ? Kind::Encrypted : Kind::Zip);
            EXPECT_EQ(w.archiveName(), taken ? pathOf(c) : QString());
            EXPECT_EQ(w.nextButton()->isEnabled(), taken);
            EXPECT_EQ(messages.ids(), taken ? std::vector<int>{} : std::vector<int>{1175});
            w.hide();
        }
    }
    // Clears the local chooser before it goes out of scope, so later code cannot reach it.
    setFileChooser(nullptr);
}

// ---- key length ---------------------------------------------------------------------

TEST_F(LooksTest, TheKeyRingEntrySaysOnlyTheFirstFiveCharactersAreUsed)
{
    createForm();
    settings().International = true;
    struct Case
    {
        const char *typed;      // typed into the key field
        const char *stored;     // or put there by Edit
        bool note;
    } const cases[] = {
        {"abcde", "", false},
        {"abcdef", "", true},
        {"abcdefghijklmnop", "", true},
        {"", "abcde", false},
        {"", "a longer key phrase", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + "|" + c.stored);
        TKeyRingForm w(form.get());
        // An empty stored text means no entry is set, so the field starts out empty.
        if (*c.stored)
            w.setEntry(QStringLiteral("General purpose key"), QString::fromLatin1(c.stored));
        w.show();
        auto *key = w.findChild<QLineEdit *>(QStringLiteral("Key"));
        ASSERT_NE(key, nullptr);
        key->setFocus();
        QTest::keyClicks(key, QString::fromLatin1(c.typed));
        if (*c.typed) {
            // Typed text is cut to its first five characters, so abcdefghijklmnop leaves abcde in
            // the field.
            EXPECT_EQ(key->text(), QString::fromLatin1(c.typed).left(5));
        }
        QLabel *note = w.keyLengthNote();
        ASSERT_NE(note, nullptr);
        // The note follows what was entered, not what the field keeps: abcdef shows the note even
        // though the field holds abcde, and a stored phrase longer than five characters shows it
        // as well.
        EXPECT_EQ(note->isVisible(), c.note);
        if (c.note) {
            EXPECT_TRUE(note->text().contains(QStringLiteral("first 5 characters")));
            EXPECT_TRUE(note->text().contains(QStringLiteral("40-bit")));
            // The note is shown whole inside the window.
            const QRect inWindow(note->mapTo(&w, QPoint(0, 0)), note->size());
            EXPECT_TRUE(w.rect().contains(inWindow));
            // A label shorter than heightForWidth would clip its wrapped lines, so the label must
            // be at least that tall for its width.
            EXPECT_GE(note->height(), note->heightForWidth(note->width()));
            EXPECT_TRUE(note->parentWidget()->rect().contains(note->geometry()));
        }
        w.done(2);
    }
}

// ---- pictures -------------------------------------------------------------------------

namespace {

QImage imageOf(const QIcon &icon, int size, QIcon::Mode mode)
{
    // Renders the icon at the given square size at scale 1.0 and converts it to one pixel format,
    // so two images compare equal only by their pixels.
    return icon.pixmap(QSize(size, size), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST_F(LooksTest, EveryBarButtonHasItsOwnPictureWithAGreyedForm)
{
    createForm();
    struct Named
    {
        QString name;
        QIcon icon;
    };
    std::vector<Named> all;
    // Separators have no picture; each remaining action gives its button's object name, or an
    // empty name when no widget stands for it.
    for (QAction *a : form->speedBar()->actions()) {
        if (a->isSeparator())
            continue;
        QWidget *w = form->speedBar()->widgetForAction(a);
        all.push_back({w ? w->objectName() : QString(), a->icon()});
    }
    EXPECT_EQ(all.size(), 12u);
    for (QToolButton *b : form->findChildren<QToolButton *>()) {
        if (b->objectName().startsWith(QStringLiteral("Bar")))
            all.push_back({b->objectName(), b->icon()});
    }
    // The twelve bar actions come first and the 17 tool buttons named Bar after them, so indexes 0
    // to 11 belong to the tool bar.
    EXPECT_EQ(all.size(), 12u + 17u);
    std::map<QString, QString> seen;   // tool bar: picture -> button
    for (const Named &n : all) {
        SCOPED_TRACE(n.name.toStdString());
        for (int size : {19, 32}) {
            const QImage on = imageOf(n.icon, size, QIcon::Normal);
            const QImage off = imageOf(n.icon, size, QIcon::Disabled);
            ASSERT_FALSE(on.isNull());
            EXPECT_NE(on, off);
            // A drawing in several colours with a transparent ground, not a letter on a tile.
            std::set<QRgb> colours;
            int clear = 0;
            for (int y = 0; y < on.height(); ++y)
                for (int x = 0; x < on.width(); ++x) {
                    colours.insert(on.pixel(x, y));
                    clear += qAlpha(on.pixel(x, y)) == 0;
                }
            // More than eight distinct colours and at least one fully transparent pixel rule out a
            // flat tile with a letter on it.
            EXPECT_GT(colours.size(), 8u);
            EXPECT_GT(clear, 0);
            // The greyed form has no colour of its own.
            for (int y = 0; y < off.height(); ++y)
                for (int x = 0; x < off.width(); ++x) {
                    const QRgb p = off.pixel(x, y);
                    if (qAlpha(p) > 0) {
                        // Every visible pixel must have equal red, green and blue, and the first
                        // pixel that does not stops the test.
                        ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
                    }
                }
        }
    }
    // No two tool-bar buttons look alike.
    for (size_t i = 0; i < 12; ++i)
        for (size_t j = i + 1; j < 12; ++j)
            EXPECT_NE(imageOf(all[i].icon, 19, QIcon::Normal), imageOf(all[j].icon, 19, QIcon::Normal))
                << all[i].name.toStdString() << " " << all[j].name.toStdString();
    // The button the tutorial names: "the Filing Cabinet on the Tool Bar" creates or opens an archive.
    auto *cabinet = form->findChild<QToolButton *>(QStringLiteral("ArchiveButton"));
    ASSERT_NE(cabinet, nullptr);
    // At 32 pixels the normal image must match the archive-32 resource picture pixel for pixel.
    EXPECT_EQ(imageOf(cabinet->icon(), 32, QIcon::Normal), QImage(QStringLiteral(":/icons/bar/archive-32.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(LooksTest, EveryWizardShowsAPictureOfItsOwnJob)
{
    createForm();
    std::map<QString, QString> pictures;   // picture -> wizard
    for (const WizardCase &c : allWizards()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> w = c.make(form.get());
        w->show();
        const QList<KeyAnimation *> animations = w->findChildren<KeyAnimation *>();
        // Each wizard has exactly one animation.
        ASSERT_EQ(animations.size(), 1);
        KeyAnimation *a = animations.first();
        ASSERT_FALSE(a->picture().isEmpty());
        // emplace fails for a picture already seen, so two wizards sharing one picture fail here.
        EXPECT_TRUE(pictures.emplace(a->picture(), QString::fromLatin1(c.name)).second) << a->picture().toStdString();
        // The frames move, fill the picture's place and differ from one another.
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->running(); }));
        const QPixmap first = a->currentFrame();
        ASSERT_FALSE(first.isNull());
        EXPECT_LE(first.width(), a->width());
        EXPECT_LE(first.height(), a->height());
        // A frame may be smaller than the widget, but it must be at least half the widget's width.
        EXPECT_GE(first.width() * 2, a->width());
        const int start = a->frame();
        // Waits for the frame index to move on; the new frame must then differ in pixels from the
        // first one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->frame() != start; }));
        EXPECT_NE(a->currentFrame().toImage(), first.toImage());
        w->hide();
    }
}

// ---- help pages -----------------------------------------------------------------------

TEST_F(LooksTest, EveryHelpContextOpensItsOwnPageNamingItsWindow)
{
    createForm();
    const struct
    {
        int context;
        const char *window;
    } pages[] = {
        {0, "Kryzel"},
        {1000000064, "The Kryzel main window"},
        {1000000160, "Add file(s) to current archive..."},
        {1000000352, "pop-up menu"},
        {1000000528, "Wizard Master"},
        {1000000560, "Archive Wizard"},
        {1000000576, "Transfer Wizard"},
        {1000000592, "Wipe Wizard"},
        {1000000608, "Enter key"},
        {1000000640, "Keyring"},
        {1000000672, "Smart Card Settings"},
        {1000000704, "Archive Properties"},
        {1000000800, "Transfer to clipboard"},
        {1000000816, "Transfer from clipboard"},
        {1000000832, "Wipe Files"},
        {1000000848, "Settings"},
        {1000000944, "About"},
        {1000001264, "Settings Wizard"},
        {1000001824, "File Hiding"},
        {1000000880, "Settings"},
        {1000000896, "Settings"},
        {1000000912, "Settings"},
        {1000000928, "Settings"},
        {1000001280, "Settings"},
        {1000001296, "Settings"},
        {1000001312, "Settings"},
        {1000001328, "Settings"},
        {1000001344, "Settings"},
        {1000001360, "Settings"},
        {1000001472, "Enter key"},
        {1000001488, "Enter key"},
        {1000001504, "Enter key"},
        {1000001520, "Enter key"},
        {1000001536, "Enter key"},
        {1000001552, "OK"},
        {1000001568, "Cancel"},
        {1000001584, "Help"},
        {1000001600, "Keyring"},
        {1000001616, "Password"},
        {1000001632, "Smart Card Settings"},
        {1000001648, "Transfer from clipboard"},
        {1000001664, "Transfer to clipboard"},
        {1000001680, "Wipe Files"},
        {1000001696, "Wipe Files"},
        {1000001712, "Wipe Files"},
        {1000001728, "Enter key"},
        {1000001744, "Enter key"},
        {1000001760, "Enter key"},
    };
    QStringList titles;
    for (const auto &p : pages) {
        SCOPED_TRACE(p.context);
        HelpWindow::showHelp(p.context);
        ASSERT_NE(HelpWindow::current(), nullptr);
        auto *browser = HelpWindow::current()->findChild<QTextBrowser *>();
        ASSERT_NE(browser, nullptr);
        // Context 0 opens the index page, and any other context opens the page named by its
        // number, such as 1000000640.html.
        const QString expected = p.context ? QString::number(p.context) + QStringLiteral(".html") : QStringLiteral("index.html");
        EXPECT_EQ(QFileInfo(browser->source().toLocalFile()).fileName(), expected);
        // Prints the first 200 characters of the page when the window's name is missing from it.
        EXPECT_TRUE(browser->toPlainText().contains(QString::fromLatin1(p.window))) << browser->toPlainText().left(200).toStdString();
        const QString title = browser->documentTitle();
        EXPECT_FALSE(title.isEmpty());
        titles << title;
    }
    // One page per context: no two pages share a title.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());
    // Closes the help window so that it does not outlive the test.
    HelpWindow::quitHelp();
}
