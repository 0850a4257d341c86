/*
 * Drives the tutorial window through its public accessors for each of the two tutorial builds in
 * kBuilds. The checks cover names, texts, fixed size, tool-window flags, paging, focus handling,
 * closing and restoring. Each test gets a fresh TTutorForm built from that build's texts function
 * in SetUp, shown and made active before the test body runs, so keyboard and focus checks act on a
 * real active window. main installs a message filter, falls back to the offscreen platform when
 * none is chosen, and points the program's home at a temporary directory before the QApplication
 * exists.
 */
#include "tutorial/TutorTexts.h"
#include "tutorial/TutorWindow.h"
#include "tests/support/TestRun.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kryzel::tutor;

namespace {

// One tutorial build: the instance name its texts must report, the function returning those texts,
// and the object name, window title and page object names the form is expected to carry.
struct Build
{
    const char *program;
    // Called in SetUp and in the names test; the form is built from the reference it returns.
    const TutorTexts &(*texts)();
    const char *formName;
    const char *caption;
    // Object names of the notebook pages in order; their count is the page count the form must
    // have, so Openwalk's four names mean four pages even though they skip page3.
    QStringList pages;
};

// The two builds each test runs against; the instantiation at the end names each case by its
// program field, so test names end in Sealwalk or Openwalk.
const Build kBuilds[] = {
    {"Sealwalk", &sealwalkTexts, "TutorForm", "Kryzel: Creating a secure archive and adding a file...",
     {"page1", "page2", "page3", "page4", "page5", "page6"}},
    {"Openwalk", &openwalkTexts, "TutorWindow", "Kryzel: Decrypting a secure archive...",
     {"page1", "page2", "page4", "page5"}},
};

class TutorWindowTest : public ::testing::TestWithParam<Build>
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TTutorForm>(GetParam().texts());
        form->show();
        // Activation is requested and then awaited, since the focus and key tests need the form to
        // be the active window; a window that never activates fails the test here.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // A click into the text of the page on show, as the user would.
    void clickMemo()
    {
        // Takes the memo of whichever page is current, so the click lands on the page on show; the
        // point (20, 10) lies near the top left of its viewport.
        QPlainTextEdit *memo = form->memo(form->currentPage());
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    }

    std::unique_ptr<TTutorForm> form;
};

} // namespace

TEST_P(TutorWindowTest, TextsNamesAndWindowKind)
{
    const Build &b = GetParam();
    const TutorTexts &t = b.texts();
    EXPECT_EQ(t.instanceName, QString::fromLatin1(b.program));
    EXPECT_EQ(form->objectName(), QString::fromLatin1(b.formName));
    EXPECT_EQ(form->windowTitle(), QString::fromLatin1(b.caption));
    EXPECT_EQ(form->size(), QSize(388, 85));
    // Equal minimum and maximum sizes keep the window at 388 by 85, with no resizing.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    // Masking the flags isolates the window type, so this checks for a tool window independently
    // of the hint bits checked on the next two lines.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
    // ASSERT stops the test before the loop indexes pages that do not exist when the counts
    // differ.
    ASSERT_EQ(form->pageCount(), b.pages.size());
    for (int i = 0; i < b.pages.size(); ++i) {
        EXPECT_EQ(form->notebook()->widget(i)->objectName(), b.pages[i]);
        EXPECT_EQ(form->memo(i)->objectName(), QStringLiteral("Memo%1").arg(i + 1));
        // Page texts hold CR LF line ends while the editor reports LF, so the expected text is
        // converted before comparing.
        EXPECT_EQ(form->memo(i)->toPlainText(), QString(t.pageTexts[i]).replace("\r\n", "\n"));
        EXPECT_TRUE(form->memo(i)->isReadOnly());
    }
    EXPECT_EQ(form->backButton()->text(), "<< Back");
    EXPECT_EQ(form->cancelButton()->text(), "Close");
    EXPECT_EQ(form->nextButton()->text(), "Next >>");
    EXPECT_TRUE(form->nextButton()->isDefault());
}

TEST_P(TutorWindowTest, OpensOnPageOneInTheCornerOfTheWorkArea)
{
    EXPECT_EQ(form->currentPage(), 0);
    EXPECT_FALSE(form->backButton()->isEnabled());
    EXPECT_TRUE(form->nextButton()->isEnabled());
    const QRect area = form->screen()->availableGeometry();
    // The frame, decorations included, must end exactly at the bottom right of the screen's
    // available area, the part not taken by panels.
    EXPECT_EQ(form->frameGeometry().bottomRight(), area.bottomRight());
}

TEST_P(TutorWindowTest, NextAndBackPageOneStepAndEnableAsPagesAllow)
{
    const int n = form->pageCount();
    // Starts at 1 because the form opens on page 0; after each Next, Back is on, and Next stays on
    // only while a further page exists, so with four pages it turns off after the third click.
    for (int i = 1; i < n; ++i) {
        QTest::mouseClick(form->nextButton(), Qt::LeftButton);
        EXPECT_EQ(form->currentPage(), i);
        EXPECT_TRUE(form->backButton()->isEnabled());
        EXPECT_EQ(form->nextButton()->isEnabled(), i + 1 < n);
    }
    QTest::mouseClick(form->nextButton(), Qt::LeftButton); // disabled: nothing happens
    EXPECT_EQ(form->currentPage(), n - 1);
    // Walks back from the last page to page 0 one click at a time.
    for (int i = n - 2; i >= 0; --i) {
        QTest::mouseClick(form->backButton(), Qt::LeftButton);
        EXPECT_EQ(form->currentPage(), i);
    }
    EXPECT_FALSE(form->backButton()->isEnabled());
}

TEST_P(TutorWindowTest, ClickingIntoTheTextMovesTheFocusAndEnterGoesOn)
{
    const int n = form->pageCount();
    // Before the last page the focus lands on Next, so Enter pages on.
    for (int i = 0; i + 1 < n; ++i) {
        // The click goes to the memo, but the form moves the focus away from it; whichever widget
        // holds the focus then receives Return.
        clickMemo();
        EXPECT_TRUE(form->nextButton()->hasFocus()) << "page " << i;
        EXPECT_FALSE(form->memo(i)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(form->currentPage(), i + 1);
    }
    // On the last page it lands on Close, and Enter closes the window.
    QSignalSpy finished(form.get(), &QDialog::finished);
    // The spy exists before the last click, so it counts the single finished signal that Return on
    // Close emits.
    clickMemo();
    EXPECT_TRUE(form->cancelButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_P(TutorWindowTest, TabIntoTheTextNeverLeavesTheFocusThere)
{
    // Focus arriving with the Tab reason is passed on to Next, as the check after it shows.
    form->memo(0)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(form->nextButton()->hasFocus());
    // A further Tab from Next must not land in the memo of the current page.
    QTest::keyClick(form->nextButton(), Qt::Key_Tab);
    EXPECT_FALSE(form->memo(form->currentPage())->hasFocus());
}

TEST_P(TutorWindowTest, EscAndCloseEndTheWindowOnAnyPage)
{
    for (int page = 0; page < form->pageCount(); ++page) {
        // Each page gets a newly built and shown form, since the previous one was closed; SetUp is
        // called by hand for this.
        form.reset();
        SetUp();
        for (int i = 0; i < page; ++i)
            QTest::mouseClick(form->nextButton(), Qt::LeftButton);
        QSignalSpy finished(form.get(), &QDialog::finished);
        // Odd pages close with Escape and even pages with Close, so across six pages each way is
        // tried three times.
        if (page % 2)
            QTest::keyClick(form.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(finished.count(), 1) << "page " << page;
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_P(TutorWindowTest, ARestartRequestRestoresAMinimisedWindow)
{
    form->showMinimized();
    // Minimising may take effect asynchronously, so the state is awaited for up to 20 seconds
    // before bringForward is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(form->isMinimized()); }, 20000));
    form->bringForward();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, TutorWindowTest, ::testing::ValuesIn(kBuilds),
                         [](const auto &info) { return std::string(info.param.program); });

// The handler installed before quietHandler, kept so every other message still reaches it.
static QtMessageHandler gPrevious = nullptr;

// The offscreen platform's notes on what it lacks are not news.
static void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support")))
        return;
    if (gPrevious)
        gPrevious(type, context, message);
}

int main(int argc, char **argv)
{
    gPrevious = qInstallMessageHandler(quietHandler);
    // A platform set in the environment is kept; otherwise the offscreen one lets the tests run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The temporary directory lives until main returns, so settings and files written while
    // testing go there and are deleted with it.
    QTemporaryDir home;
    kryzel::test::useHomeIn(home.path());
    // Created after the platform variable is set, because QApplication reads it at construction.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kryzel::test::runAllTests();
}
