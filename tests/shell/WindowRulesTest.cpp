// Rules every window of the program keeps: access keys that never clash on a page, F1
// opening the window's own help page beside it, caption buttons and fixed sizes.
#include "archive/ArchiveWizardWindow.h"
#include "archive/HideWizardWindow.h"
#include "archive/ArchiveWindow.h"
#include "archive/PropertiesWindow.h"
#include "archive/ZipAdapter.h"
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingWindow.h"
#include "keys/PasswordWindow.h"
#include "keys/SmartCardSettingsWindow.h"
#include "platform/Paths.h"
#include "platform/SecretBytes.h"
#include "widgets/ScreenPlacement.h"
#include "shell/AboutWindow.h"
#include "shell/MainWindow.h"
#include "shell/SettingsWindow.h"
#include "shell/SettingsWizardWindow.h"
#include "shell/ShowMeWindow.h"
#include "shell/TipWindow.h"
#include "shell/WizardMasterWindow.h"
#include "tests/support/GuiTestSupport.h"
#include "transfer/TransferFromWindow.h"
#include "transfer/TransferHost.h"
#include "transfer/TransferToWindow.h"
#include "transfer/TransferWindow.h"
#include "widgets/Dialogs.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/HelpWindow.h"
#include "widgets/MessageWindow.h"
#include "widgets/WindowPolicy.h"
#include "wipe/WipeFormWindow.h"
#include "wipe/WipeWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace kryzel;
using namespace kryzel::test;

namespace {

const SecretBytes &noKey()
{
    static const SecretBytes key;
    return key;
}

TransferHost idleHost()
{
    return TransferHost{&noKey, [] {}, [] {}};
}

std::string text(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
           + std::to_string(r.height());
}

// One window of the program, made with the main window as its owner.
struct WindowCase
{
    const char *name;
    std::function<std::unique_ptr<QDialog>(TMainForm *)> make;
    int helpContext;   // the page F1 opens; 0: none of its own
    bool fixedSize;    // its border cannot be resized
};

std::vector<WindowCase> allDialogs()
{
    return {
        {"About", [](TMainForm *f) { return std::make_unique<TAboutForm>(f); }, 1000000944, true},
        {"WizardMaster", [](TMainForm *f) { return std::make_unique<TWizardMaster>(f); }, 1000000528, true},
        {"Settings", [](TMainForm *f) { return std::make_unique<TSettingsWizard>(f); }, 1000000848, true},
        {"SettingsWizard", [](TMainForm *f) { return std::make_unique<TSetupWizard>(f); }, 1000001264, true},
        {"EnterKey", [](TMainForm *f) { return std::make_unique<TKeyForm>(f); }, 1000000608, true},
        {"KeyRing", [](TMainForm *f) { return std::make_unique<TKeyRingForm>(f); }, 1000000640, true},
        {"Password", [](TMainForm *f) { return std::make_unique<TPasswordForm>(f); }, 1000000640, true},
        {"SmartCardSettings", [](TMainForm *f) { return std::make_unique<TSmartCardSettingsForm>(f); }, 1000000672,
         true},
        {"ArchiveWizard", [](TMainForm *f) { return std::make_unique<TArchiveWizard>(f); }, 1000000560, true},
        {"FileHiding", [](TMainForm *f) { return std::make_unique<THideWizard>(f, QString()); }, 1000001824, true},
        {"Properties",
         [](TMainForm *) { return std::make_unique<TPropertiesForm>(nullptr, QStringLiteral("/a/b.kzd"), QString(), true, 5); },
         1000000704, true},
        {"TransferWizard", [](TMainForm *f) { return std::make_unique<TTransferWizard>(f, idleHost()); }, 1000000576,
         true},
        {"TransferTo", [](TMainForm *f) { return std::make_unique<TTransferToForm>(f, idleHost()); }, 1000000800, true},
        {"TransferFrom", [](TMainForm *f) { return std::make_unique<TTransferFromForm>(f, idleHost()); }, 1000000816,
         true},
        {"WipeWizard", [](TMainForm *f) { return std::make_unique<TWipeWizard>(f); }, 1000000592, true},
        {"WipeFiles", [](TMainForm *f) { return std::make_unique<TWipeForm>(f); }, 1000000832, true},
        {"Message", [](TMainForm *f) { return std::make_unique<TMessageForm>(f, 1127, 1128, 1129); }, 0, true},
        {"MessageBox",
         [](TMainForm *f) {
             return std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Kryzel"), QStringLiteral("?"),
                                                  QMessageBox::Yes | QMessageBox::No, f);
         },
         0, true},
        {"Exception",
         [](TMainForm *f) {
             return std::make_unique<TExceptionForm>(f, QStringLiteral("MainWindow"), 1, QStringLiteral("reason"));
         },
         0, false},
    };
}

std::unique_ptr<QDialog> makeDialog(const char *name, TMainForm *form)
{
    for (const WindowCase &c : allDialogs())
        if (qstrcmp(c.name, name) == 0)
            return c.make(form);
    ADD_FAILURE() << "no window " << name;
    return nullptr;
}

// Shows the window as the active one, as a user meets it.
void showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// The letter after a single '&', lower case; none when the text has no access key.
QChar accessKey(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

// The access keys of the controls shown now, each with the controls that have it.
std::map<QChar, QStringList> accessKeyOwners(QWidget *window)
{
    std::map<QChar, QStringList> owners;
    const auto note = [&](const QString &text, const QString &what) {
        const QChar key = accessKey(text);
        if (!key.isNull())
            owners[key] << what + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            note(b->text(), b->objectName());
        else if (auto *l = qobject_cast<QLabel *>(w))
            note(l->text(), l->objectName());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            note(g->title(), g->objectName());
        else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                note(t->tabText(i), QStringLiteral("tab"));
        } else if (auto *m = qobject_cast<QMenuBar *>(w)) {
            for (QAction *a : m->actions())
                note(a->text(), QStringLiteral("menu"));
        }
    }
    return owners;
}

// Access keys that two controls shown at the same time share, as "key: A / B" lines.
QStringList clashesNow(QWidget *window)
{
    QStringList clashes;
    for (const auto &[key, list] : accessKeyOwners(window))
        if (list.size() > 1)
            clashes << QString(key) + QStringLiteral(": ") + list.join(QStringLiteral(" / "));
    return clashes;
}

// Every page of the window (each tab, each page of a wizard's notebook) and its clashes.
QStringList clashesOnEveryPage(QWidget *window)
{
    QStringList clashes;
    const auto check = [&](const QString &page) {
        for (const QString &c : clashesNow(window))
            clashes << page + QStringLiteral(": ") + c;
    };
    check(QStringLiteral("as opened"));
    // The pages turn without their windows hearing of it (a tab may ask for a password).
    for (auto *tabs : window->findChildren<QTabWidget *>()) {
        const QSignalBlocker quiet(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            check(tabs->tabText(i));
        }
    }
    for (auto *book : window->findChildren<QStackedWidget *>()) {
        if (qobject_cast<QTabWidget *>(book->parentWidget()))
            continue;
        const QSignalBlocker quiet(book);
        for (int i = 0; i < book->count(); ++i) {
            book->setCurrentIndex(i);
            check(QStringLiteral("page ") + QString::number(i + 1));
        }
    }
    return clashes;
}

class WindowRulesTest : public MainFormTest
{
protected:
    void TearDown() override
    {
        HelpWindow::quitHelp();
        MainFormTest::TearDown();
    }
    MessageRecorder messages;
};

} // namespace

TEST_F(WindowRulesTest, NoTwoControlsOfAPageShareAnAccessKey)
{
    createForm();
    for (const WindowCase &c : allDialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> w = c.make(form.get());
        EXPECT_EQ(clashesOnEveryPage(w.get()), QStringList());
    }
    // The main window's menu bar (with an archive window's menu merged in), each menu,
    // the archive window's pop-up menu, and the quick-help window.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString zip = work.path() + QStringLiteral("/a.zip");
    ASSERT_TRUE(test::writeAll(work.path() + QStringLiteral("/x.txt"), "x"));
    ASSERT_TRUE(AddToZip(zip, work.path() + QStringLiteral("/x.txt"), false));
    QString path = zip;
    TArchiveForm *archive = form->OpenArchiveWindow(path, false);
    ASSERT_NE(archive, nullptr);
    settle();
    EXPECT_EQ(clashesNow(form.get()), QStringList());
    QList<QMenu *> menus = form->findChildren<QMenu *>();
    menus += archive->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        SCOPED_TRACE(menu->objectName().toStdString());
        std::map<QChar, QString> seen;
        for (QAction *a : menu->actions()) {
            const QChar key = accessKey(a->text());
            if (key.isNull() || !a->isVisible())
                continue;
            EXPECT_TRUE(seen.emplace(key, a->text()).second)
                << a->text().toStdString() << " and " << seen[key].toStdString();
        }
    }
    form->HelpShowMe();
    settle();
    for (QMdiSubWindow *sub : form->mdiArea()->subWindowList()) {
        if (auto *quick = qobject_cast<TShowMeForm *>(sub->widget())) {
            EXPECT_EQ(clashesNow(quick), QStringList());
        }
    }
}

// F1 anywhere in a dialog opens the dialog's own page, the one its Help button opens.
TEST_F(WindowRulesTest, F1InEveryDialogOpensItsOwnHelpPage)
{
    createForm();
    for (const WindowCase &c : allDialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> w = c.make(form.get());
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
        settle();
        log.clear();
        QWidget *target = w->focusWidget() ? w->focusWidget() : w.get();
        QTest::keyClick(target, Qt::Key_F1);
        const QStringList expected = c.helpContext ? QStringList{QString::number(c.helpContext)} : QStringList();
        EXPECT_EQ(log.events(QStringLiteral("help")), expected);
        if (auto *help = w->findChild<QAbstractButton *>(QStringLiteral("HelpButton"))) {
            log.clear();
            help->click();
            EXPECT_EQ(log.events(QStringLiteral("help")), expected) << "the Help button";
        }
        w->hide();
        HelpWindow::quitHelp();
        settle();
    }
}

// The help window stands beside the dialog it explains and inside the usable area; it
// covers the dialog only where no side has room for it.
TEST_F(WindowRulesTest, HelpOpensBesideItsDialogInsideTheArea)
{
    createForm();
    const std::vector<WindowCase> dialogs = allDialogs();
    for (const char *name : {"Settings", "SmartCardSettings", "EnterKey"}) {
        const auto c = std::find_if(dialogs.begin(), dialogs.end(),
                                    [&](const WindowCase &d) { return QLatin1String(d.name) == QLatin1String(name); });
        ASSERT_NE(c, dialogs.end());
        // The dialog at each corner, at the middle of each edge and in the centre.
        for (int where = 0; where < 9; ++where) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(where));
            std::unique_ptr<QDialog> w = c->make(form.get());
            w->setWindowModality(Qt::ApplicationModal);
            w->show();
            settle();
            const QRect area = availableAreaOf(w.get());
            const QSize frame = w->frameGeometry().size();
            const int x = area.left() + (area.width() - frame.width()) * (where % 3) / 2;
            const int y = area.top() + (area.height() - frame.height()) * (where / 3) / 2;
            w->move(x, y);
            settle();
            const QRect dialog = w->frameGeometry();
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_F1);
            HelpWindow *help = HelpWindow::current();
            ASSERT_NE(help, nullptr);
            settle();
            const QRect placed = help->frameGeometry();
            EXPECT_TRUE(area.contains(placed)) << text(placed) << " in " << text(area);
            const bool room = qMax(dialog.left() - area.left(), area.right() - dialog.right()) >= 308
                              || qMax(dialog.top() - area.top(), area.bottom() - dialog.bottom()) >= 208;
            if (room) {
                EXPECT_FALSE(placed.intersects(dialog)) << text(placed) << " over " << text(dialog);
            }
            w->hide();
            HelpWindow::quitHelp();
            settle();
        }
    }
}

TEST(PlaceBesideTest, TakesTheSideWithRoomCutsToItAndCoversOnlyWithoutRoom)
{
    const QRect area(0, 0, 1024, 740);
    const QSize wanted(640, 520), least(300, 200);
    const struct
    {
        const char *label;
        QRect dialog;
        QRect expected;
    } cases[] = {
        {"room on the right", QRect(0, 100, 300, 200), QRect(308, 100, 640, 520)},
        {"room on the left", QRect(700, 100, 300, 200), QRect(692 - 640, 100, 640, 520)},
        {"centred: too narrow at the sides, below and cut down", QRect(304, 264, 416, 211),
         QRect(304, 483, 640, 257)},
        {"wide: below", QRect(0, 0, 1000, 200), QRect(0, 208, 640, 520)},
        {"wide at the bottom: above, cut down", QRect(0, 400, 1000, 340), QRect(0, 0, 640, 392)},
        {"no room: as far off as it goes", QRect(100, 100, 800, 600), QRect(384, 100, 640, 520)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QRect placed = placeBeside(c.dialog, wanted, least, area);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(area.contains(placed));
    }
}

// Dialogs (and the tips window) have neither minimise nor maximise buttons; the ones whose
// size is fixed cannot be resized.
TEST_F(WindowRulesTest, DialogsHaveNoMinimiseOrMaximiseAndFixedOnesKeepTheirSize)
{
    createForm();
    std::vector<WindowCase> windows = allDialogs();
    windows.push_back({"Tips",
                       [](TMainForm *f) {
                           // The one tips window, taken over from the program.
                           TTipForm *tips = TTipForm::showNextTip(f, QString(), true);
                           tips->setAttribute(Qt::WA_DeleteOnClose, false);
                           return std::unique_ptr<QDialog>(tips);
                       },
                       0, true});
    for (const WindowCase &c : windows) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> w = c.make(form.get());
        w->show();
        settle();
        const Qt::WindowFlags flags = w->windowHandle() ? w->windowHandle()->flags() : w->windowFlags();
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        if (c.fixedSize) {
            EXPECT_EQ(w->minimumSize(), w->maximumSize());
            EXPECT_EQ(w->size(), w->minimumSize());
        } else {
            EXPECT_NE(w->minimumSize(), w->maximumSize());
        }
        w->hide();
    }
}

// The key size reads whole, also once the window's font has grown after it was made.
TEST_F(WindowRulesTest, PropertiesShowTheKeySizeWhole)
{
    createForm();
    for (int points : {0, 12, 16}) {
        SCOPED_TRACE(points);
        TPropertiesForm w(nullptr, QStringLiteral("/home/somebody/a.kzd"), iniPath(), true, 5);
        w.show();
        settle();
        if (points) {
            QFont f = w.font();
            f.setPointSize(points);
            w.setFont(f);
            settle();
        }
        auto *keySize = w.findChild<QLabel *>(QStringLiteral("KeySize"));
        ASSERT_NE(keySize, nullptr);
        EXPECT_TRUE(keySize->text().endsWith(QStringLiteral("40 bits (rounded up for display purposes only)")));
        EXPECT_LE(keySize->fontMetrics().horizontalAdvance(keySize->text()), keySize->contentsRect().width());
        EXPECT_TRUE(w.rect().contains(QRect(keySize->mapTo(&w, QPoint(0, 0)), keySize->size())));
    }
}

namespace {

// A caption as a reader sees it: no access-key marks, no closing colon or dots.
QString plain(QString caption)
{
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    caption = caption.trimmed();
    for (const QString &end : {QStringLiteral("..."), QStringLiteral(":"), QStringLiteral(" >>")})
        if (caption.endsWith(end))
            caption.chop(end.size());
    if (caption.startsWith(QStringLiteral("<< ")))
        caption.remove(0, 3);
    return caption.trimmed();
}

// Every caption a window has on any of its pages, and its title.
QSet<QString> captionsOf(QWidget *window)
{
    QSet<QString> all{plain(window->windowTitle())};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            all << plain(b->text());
        else if (auto *l = qobject_cast<QLabel *>(w))
            all << plain(l->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            all << plain(g->title());
        else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                all << plain(t->tabText(i));
        }
    }
    return all;
}

QString pageText(int context)
{
    QFile file(programFolder() + QStringLiteral("Help/") + QString::number(context) + QStringLiteral(".html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A help page names in bold or italics only controls that exist, by their captions: a
// dialog's page and the pages of its controls those of the dialog; any other page those of
// any window of the program or a menu item.
TEST_F(WindowRulesTest, HelpPagesNameTheControlsTheirDialogsHave)
{
    createForm();
    // Words a page sets in bold that are no control's caption: terms, the status bar's
    // letters, a file chooser's caption.
    const QSet<QString> terms{QStringLiteral("encrypted archive"), QStringLiteral("zip archive"),
                              QStringLiteral("5 characters (40 bits)"), QStringLiteral("I"), QStringLiteral("K"),
                              QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R"),
                              QStringLiteral("Add file(s) to current archive...")};
    std::map<int, QSet<QString>> captions;
    QSet<QString> everywhere;
    for (const WindowCase &c : allDialogs()) {
        std::unique_ptr<QDialog> w = c.make(form.get());
        const QSet<QString> own = captionsOf(w.get());
        everywhere += own;
        if (c.helpContext)
            captions[c.helpContext] += own;
        for (QWidget *child : w->findChildren<QWidget *>())
            if (const int context = helpContext(child); context && context != c.helpContext)
                captions[context] += own;
    }
    for (QMenu *menu : form->findChildren<QMenu *>()) {
        everywhere << plain(menu->title());
        for (QAction *a : menu->actions())
            everywhere << plain(a->text());
    }
    const QRegularExpression named(QStringLiteral("<([bi])>([^<]*)</\\1>"));
    QDir folder(programFolder() + QStringLiteral("Help"));
    const QStringList pages = folder.entryList({QStringLiteral("1*.html")});
    ASSERT_FALSE(pages.isEmpty());
    for (const QString &file : pages) {
        const int context = QFileInfo(file).completeBaseName().toInt();
        SCOPED_TRACE(context);
        const QString page = pageText(context);
        ASSERT_FALSE(page.isEmpty());
        const auto dialog = captions.find(context);
        const QSet<QString> &known = dialog != captions.end() ? dialog->second : everywhere;
        // The page's heading is its window's name (a caption may differ: "Welcome to Kryzel").
        const QString heading = QRegularExpression(QStringLiteral("<h1>([^<]*)</h1>")).match(page).captured(1);
        QSet<QString> lower;
        for (const QString &k : known)
            lower << k.toLower();
        for (auto it = named.globalMatch(page); it.hasNext();) {
            const QString name = it.next().captured(2);
            if (heading.startsWith(name) || terms.contains(name))
                continue;
            EXPECT_TRUE(lower.contains(plain(name).toLower())) << name.toStdString();
        }
    }
}

// The page of a setting names its control and every choice the control offers.
TEST_F(WindowRulesTest, SettingPagesNameTheirControlAndItsChoices)
{
    createForm();
    std::unique_ptr<QDialog> w = makeDialog("Settings", form.get());
    int groups = 0;
    for (auto *group : w->findChildren<QGroupBox *>()) {
        const int context = helpContext(group);
        if (!context || context == helpContext(w.get()))
            continue;
        SCOPED_TRACE(group->objectName().toStdString());
        const QString page = pageText(context);
        ASSERT_FALSE(page.isEmpty()) << context;
        ++groups;
        QSet<QString> bold;
        for (auto it = QRegularExpression(QStringLiteral("<b>([^<]*)</b>")).globalMatch(page); it.hasNext();)
            bold << plain(it.next().captured(1));
        const auto names = [&](const QString &caption) { return bold.contains(plain(caption)); };
        EXPECT_TRUE(names(group->title())) << context << " " << group->title().toStdString();
        for (auto *item : group->findChildren<QRadioButton *>())
            EXPECT_TRUE(names(item->text())) << context << " " << item->text().toStdString();
    }
    EXPECT_GT(groups, 5);
}

// "Menu > Item" on any help page names a menu of the main window and an item it holds.
TEST_F(WindowRulesTest, HelpPagesNameMenuItemsThatExist)
{
    createForm();
    std::map<QString, QStringList> menus;
    for (QAction *top : form->menuBar()->actions()) {
        if (!top->menu())
            continue;
        QStringList &items = menus[plain(top->text())];
        for (QAction *a : top->menu()->actions())
            if (!a->isSeparator())
                items << plain(a->text());
    }
    ASSERT_TRUE(menus.count(QStringLiteral("Help")));
    const QRegularExpression path(QStringLiteral("([A-Z][A-Za-z]*) &gt; ([A-Za-z][A-Za-z .]*)"));
    QDir folder(programFolder() + QStringLiteral("Help"));
    int paths = 0;
    for (const QString &file : folder.entryList({QStringLiteral("*.html")})) {
        SCOPED_TRACE(file.toStdString());
        QFile f(folder.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(f.readAll());
        for (auto it = path.globalMatch(page); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            ++paths;
            const auto menu = menus.find(m.captured(1));
            ASSERT_NE(menu, menus.end()) << m.captured(0).toStdString();
            const QString rest = m.captured(2);
            const bool found = std::any_of(menu->second.begin(), menu->second.end(), [&](const QString &item) {
                return !item.isEmpty() && rest.startsWith(item)
                       && (rest.size() == item.size() || !rest.at(item.size()).isLetter());
            });
            EXPECT_TRUE(found) << m.captured(0).toStdString();
        }
    }
    EXPECT_GT(paths, 0);
}

// ---- keys ------------------------------------------------------------------------------

namespace {

QString fieldText(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        return memo->toPlainText();
    return QStringLiteral("<no field>");
}

} // namespace

// A chord with Ctrl, Alt or Meta is a command: no key, password or text field types its
// letter, whether or not the window has a control with that access key. Typing and
// pasting still work.
TEST_F(WindowRulesTest, NoKeyOrTextFieldTakesACharacterFromAChord)
{
    createForm();
    const struct
    {
        const char *window;
        const char *field;
    } fields[] = {
        {"EnterKey", "Keyboard1"}, {"EnterKey", "Keyboard2"}, {"KeyRing", "Key"},
        {"KeyRing", "Comment"},    {"Password", "Keyboard1"}, {"Password", "Keyboard2"},
        {"SmartCardSettings", "Name"}, {"TransferTo", "EncryptText"},
    };
    const struct
    {
        const char *label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } chords[] = {
        {"Alt+N", Qt::Key_N, Qt::AltModifier},
        {"Alt+X", Qt::Key_X, Qt::AltModifier},
        {"Alt+Z", Qt::Key_Z, Qt::AltModifier},
        {"Alt+Shift+Q", Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier},
        {"Alt+5", Qt::Key_5, Qt::AltModifier},
        {"Meta+Q", Qt::Key_Q, Qt::MetaModifier},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
        {"Ctrl+Alt+Q", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(std::string(f.window) + " " + f.field);
        std::unique_ptr<QDialog> w = makeDialog(f.window, form.get());
        ASSERT_NE(w, nullptr);
        w->setWindowModality(Qt::ApplicationModal);
        showActive(w.get());
        auto *field = w->findChild<QWidget *>(QLatin1String(f.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        ASSERT_EQ(fieldText(field), QStringLiteral("abc"));
        const std::map<QChar, QStringList> taken = accessKeyOwners(w.get());
        for (const auto &c : chords) {
            SCOPED_TRACE(c.label);
            // An access key of the window does its own work; only the others are typed at.
            if ((c.modifiers & Qt::AltModifier) && taken.count(QChar(QLatin1Char(char(c.key))).toLower()))
                continue;
            QTest::keyClick(field, c.key, c.modifiers);
            EXPECT_EQ(fieldText(field), QStringLiteral("abc"));
        }
        QTest::keyClick(field, Qt::Key_D);
        QGuiApplication::clipboard()->setText(QStringLiteral("e"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(fieldText(field), QStringLiteral("abcde"));
        w->hide();
        settle();
    }
    QGuiApplication::clipboard()->clear();
}

// ---- wizards ---------------------------------------------------------------------------

namespace {

enum class Turn { Click, Return, AccessKey };

// Turns the page with Next or Back as a user does: a click, Return on the button, or
// its access key from wherever the focus is.
void turn(QPushButton *button, Turn how)
{
    switch (how) {
    case Turn::Click:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    case Turn::Return:
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        break;
    case Turn::AccessKey:
        QTest::keyClick(button->window()->focusWidget() ? button->window()->focusWidget() : button->window(),
                        accessKey(button->text()).toLatin1(), Qt::AltModifier);
        break;
    }
}

int currentPage(QWidget *wizard)
{
    for (auto *book : wizard->findChildren<QStackedWidget *>())
        if (!qobject_cast<QTabWidget *>(book->parentWidget()) && book->count() > 1)
            return book->currentIndex();
    return -1;
}

} // namespace

// After every page turn of every wizard, Return goes on: the focus is on Next, on Finish
// on the last page, or on a control of the page that the page names for it; never on
// Back or Cancel. The Settings Wizard's pages name no control: Next has it.
TEST_F(WindowRulesTest, AfterEveryPageTurnReturnGoesOn)
{
    createForm();
    const struct
    {
        const char *label;
        Turn how;
    } turns[] = {{"click", Turn::Click}, {"Return", Turn::Return}, {"access key", Turn::AccessKey}};
    for (const char *name : {"SettingsWizard", "ArchiveWizard", "TransferWizard", "WipeWizard"}) {
        for (const auto &t : turns) {
            SCOPED_TRACE(std::string(name) + " by " + t.label);
            std::unique_ptr<QDialog> w = makeDialog(name, form.get());
            ASSERT_NE(w, nullptr);
            w->setWindowModality(Qt::ApplicationModal);
            showActive(w.get());
            auto *back = w->findChild<QPushButton *>(QStringLiteral("BackButton"));
            auto *next = w->findChild<QPushButton *>(QStringLiteral("NextButton"));
            auto *finish = w->findChild<QPushButton *>(QStringLiteral("FinishButton"));
            auto *cancel = w->findChild<QPushButton *>(QStringLiteral("CancelButton"));
            ASSERT_TRUE(back && next && finish && cancel);
            const auto check = [&](const std::string &after) {
                SCOPED_TRACE(after + ", page " + std::to_string(currentPage(w.get()) + 1));
                QWidget *focus = w->focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_TRUE(focus->isEnabled() && focus->isVisible()) << focus->objectName().toStdString();
                EXPECT_NE(focus, back);
                EXPECT_NE(focus, cancel);
                if (qobject_cast<QPushButton *>(focus) && focus != next && focus != finish) {
                    // A button of the page (Browse, Add) only while Next is off.
                    EXPECT_FALSE(next->isEnabled()) << focus->objectName().toStdString();
                }
                if (finish->isEnabled() && !next->isEnabled()) {
                    EXPECT_EQ(focus, finish) << focus->objectName().toStdString();
                }
                if (QLatin1String(name) == QLatin1String("SettingsWizard")) {
                    EXPECT_EQ(focus, next->isEnabled() ? next : finish) << focus->objectName().toStdString();
                }
            };
            int forward = 0;
            while (next->isEnabled() && forward < 20) {
                turn(next, t.how);
                ++forward;
                check("Next " + std::to_string(forward));
            }
            ASSERT_GT(forward, 0);
            int backward = 0;
            while (back->isEnabled() && backward < 20) {
                turn(back, t.how);
                ++backward;
                check("Back " + std::to_string(backward));
            }
            EXPECT_EQ(currentPage(w.get()), 0);
            w->hide();
            settle();
        }
    }
}

// ---- radio groups ----------------------------------------------------------------------

namespace {

// A radio button Tab should not stop at: not chosen, while another of its group is.
bool isUnchosenItemOfAChosenGroup(QWidget *w)
{
    auto *radio = qobject_cast<QRadioButton *>(w);
    if (!radio || radio->isChecked())
        return false;
    QList<QAbstractButton *> group;
    if (radio->group())
        group = radio->group()->buttons();
    else if (radio->parentWidget())
        for (auto *b : radio->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
            group << b;
    return std::any_of(group.begin(), group.end(), [](QAbstractButton *b) { return b->isChecked(); });
}

std::string describe(QWidget *w)
{
    auto *b = qobject_cast<QAbstractButton *>(w);
    return w->objectName().toStdString() + (b ? " \"" + b->text().toStdString() + "\"" : std::string());
}

} // namespace

// Tab, Shift+Tab, a click on a tab and a turn of a wizard's page reach a radio group at
// its chosen item, so Space never changes a setting behind the user's back.
TEST_F(WindowRulesTest, FocusReachesARadioGroupAtItsChosenItem)
{
    createForm();
    for (const char *name : {"Settings", "SettingsWizard", "ArchiveWizard", "TransferWizard"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> w = makeDialog(name, form.get());
        ASSERT_NE(w, nullptr);
        w->setWindowModality(Qt::ApplicationModal);
        showActive(w.get());
        const int controls = int(w->findChildren<QWidget *>().size());
        QStringList seen;
        const auto tabAround = [&](const std::string &where) {
            for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                for (int i = 0; i < controls; ++i) {
                    QWidget *focus = QApplication::focusWidget();
                    ASSERT_NE(focus, nullptr);
                    EXPECT_FALSE(isUnchosenItemOfAChosenGroup(focus)) << where << ": " << describe(focus);
                    if (qobject_cast<QRadioButton *>(focus))
                        seen << focus->objectName();
                    QTest::keyClick(focus, key);
                }
            }
        };
        if (auto *tabs = w->findChild<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                ASSERT_EQ(tabs->currentIndex(), i);
                QWidget *focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_FALSE(isUnchosenItemOfAChosenGroup(focus)) << "tab " << i << ": " << describe(focus);
                tabAround("tab " + std::to_string(i));
            }
        } else {
            auto *next = w->findChild<QPushButton *>(QStringLiteral("NextButton"));
            ASSERT_NE(next, nullptr);
            for (int page = 0; next->isEnabled() && page < 20; ++page) {
                tabAround("page " + std::to_string(page + 1));
                QTest::mouseClick(next, Qt::LeftButton);
            }
        }
        EXPECT_FALSE(seen.isEmpty()) << "no radio group reached";
        w->hide();
        settle();
    }
}

// ---- the Settings window's tabs, help, tips ----------------------------------------------

// Ctrl+Tab turns the Settings window's tabs from any control, one after the other and
// round again; Ctrl+Shift+Tab goes back.
TEST_F(WindowRulesTest, CtrlTabTurnsEverySettingsTab)
{
    createForm();
    std::unique_ptr<QDialog> w = makeDialog("Settings", form.get());
    w->setWindowModality(Qt::ApplicationModal);
    showActive(w.get());
    auto *tabs = w->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GT(tabs->count(), 2);
    // The focus on the first page's first control: each turn takes it to the next page's.
    for (int n = 0; n < 50 && !tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()); ++n)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    for (int i = 1; i <= tabs->count(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(tabs->currentIndex(), i % tabs->count()) << "from " << describe(QApplication::focusWidget());
        tabs->setCurrentIndex(i % tabs->count());
    }
    for (int i = tabs->count() - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(tabs->currentIndex(), i);
    }
}

TEST_F(WindowRulesTest, EscClosesTheHelpWindow)
{
    createForm();
    HelpWindow::showHelp(0);
    QPointer<HelpWindow> help = HelpWindow::current();
    ASSERT_NE(help, nullptr);
    showActive(help);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help.data(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return help.isNull() || !help->isVisible(); }));
}

// The choosers open wide enough to show Size, Type and Date whole beside the names.
TEST_F(WindowRulesTest, ChoosersShowTheirColumnsWhole)
{
    createForm();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(test::writeAll(folder.path() + QStringLiteral("/a rather long document name of a letter.txt"),
                               QByteArray(37000, 'x')));
    QFileDialog dialog(form.get(), QStringLiteral("Open"), folder.path(), QStringLiteral("All files (*)"));
    prepareChooser(dialog);
    dialog.show();
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model() && view->model()->rowCount(view->rootIndex()) > 0; }));
    settle();
    QHeaderView *header = view->header();
    for (int c = 1; c < header->count(); ++c) {
        SCOPED_TRACE(header->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        EXPECT_FALSE(header->isSectionHidden(c));
        EXPECT_GE(header->sectionSize(c), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c));
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), view->viewport()->width());
    }
    EXPECT_GE(header->sectionSize(0), header->sectionSize(2));
    dialog.hide();
}

// ---- modal windows ----------------------------------------------------------------------

// A modal window is never minimised apart from the main window, which it keeps from
// taking input: minimised alone, it comes back at once; minimised with the main window,
// it stays so until the main window comes back.
TEST_F(WindowRulesTest, AModalWindowIsNeverMinimisedApartFromTheMainWindow)
{
    createForm();
    for (const char *name : {"Settings", "MessageBox", "EnterKey"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> w = makeDialog(name, form.get());
        ASSERT_NE(w, nullptr);
        w->setWindowModality(Qt::ApplicationModal);
        showActive(w.get());
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMinimized(); }));
        EXPECT_TRUE(w->isVisible());

        form->setWindowState(form->windowState() | Qt::WindowMinimized);
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        settle();
        EXPECT_TRUE(w->isMinimized());
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
        settle();
        w->hide();
        settle();
    }
}
