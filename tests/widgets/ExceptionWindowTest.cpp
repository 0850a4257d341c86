/*
 * Tests the exception window. ReportException opens a TExceptionForm modally and returns once it
 * closes, so each test schedules a zero-delay timer that finds the visible form among the
 * top-level widgets, reads or presses it, and lets the checks run after ReportException returns.
 * Other tests build a form directly to check that long captions and reasons are not clipped and
 * that an empty reason stays empty. One more checks that a report made while a form is open opens
 * no second one.
 */
#include "widgets/ExceptionWindow.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kryzel;

namespace {

// Returns the first visible top-level TExceptionForm, or null when none is open; hidden forms
// still in the widget list are skipped.
TExceptionForm *openExceptionForm()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *f = qobject_cast<TExceptionForm *>(w); f && f->isVisible())
            return f;
    }
    return nullptr;
}

// Counts visible exception forms; zero after ReportException returns shows the form was closed.
int countExceptionForms()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<TExceptionForm *>(w) && w->isVisible() ? 1 : 0;
    return n;
}

} // namespace

TEST(ExceptionWindow, ShowsModuleLineAndReasonAndClosesWithOk)
{
    QString file, line, reason;
    bool seen = false;
    // A zero-delay timer fires only once the modal form is running its event loop inside
    // ReportException.
    QTimer::singleShot(0, [&] {
        TExceptionForm *form = openExceptionForm();
        // ASSERT inside a lambda returns only from the lambda; seen then stays false and the check
        // after ReportException fails.
        ASSERT_NE(form, nullptr);
        seen = true;
        file = form->fileText();
        line = form->lineText();
        reason = form->reasonText();
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    ReportException(std::runtime_error("Disk on fire"), QStringLiteral("ArchiveWindow"), 812);
    EXPECT_TRUE(seen);
    EXPECT_EQ(file, QStringLiteral("ArchiveWindow"));
    EXPECT_EQ(line, QStringLiteral("812"));
    EXPECT_EQ(reason, QStringLiteral("Disk on fire"));
    EXPECT_EQ(countExceptionForms(), 0);
}

TEST(ExceptionWindow, EnterAndEscBothClose)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            TExceptionForm *form = openExceptionForm();
            ASSERT_NE(form, nullptr);
            seen = true;
            QTest::keyClick(form, key);
        });
        // An empty reason suffices here; only the closing keys are under test.
        ReportException(QString(), QStringLiteral("MainWindow"), 1);
        EXPECT_TRUE(seen);
        EXPECT_EQ(countExceptionForms(), 0);
    }
}

TEST(ExceptionWindow, CaptionsAndAStorageReasonShowWhole)
{
    TExceptionForm form(nullptr, QStringLiteral("HideWizardWindow"), 149,
                        QStringLiteral("STG: Name greater than 31 characters - \"a_really_long_archive_name_over_31.kzd\""));
    form.show();
    QCoreApplication::processEvents();
    // clippedControls returns an empty string when no control has its text cut off.
    EXPECT_EQ(test::clippedControls(&form), "");
}

TEST(ExceptionWindow, ALongReasonWithoutSpacesShowsWhole)
{
    const QString reason = QStringLiteral("Cannot write /home/somebody/.local/share/Kryzel/Recovered/"
                                          "a_really_long_archive_name_that_goes_on_and_on_2026-12-14.kzd: "
                                          "No space left on device. The work is kept in the working copy.");
    TExceptionForm form(nullptr, QStringLiteral("ArchiveWindow"), 412, reason);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(test::clippedControls(&form), "");
    // The text read back equals the input, so the reason is neither shortened nor elided.
    EXPECT_EQ(form.reasonText(), reason);
}

TEST(ExceptionWindow, EmptyReasonShowsEmptyValue)
{
    TExceptionForm form(nullptr, QStringLiteral("Miscellaneous"), 7, QString());
    EXPECT_TRUE(form.reasonText().isEmpty());
    EXPECT_EQ(form.lineText(), QStringLiteral("7"));
}

TEST(ExceptionWindow, ANestedReportOnlyBeepsAndNeverThrows)
{
    int nestedWindows = -1;
    QTimer::singleShot(0, [&] {
        // A second failure while the first is on screen: no second window.
        EXPECT_NO_THROW(ReportException(std::runtime_error("again"), QStringLiteral("MainWindow"), 2));
        nestedWindows = countExceptionForms();
        if (TExceptionForm *form = openExceptionForm())
            QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    ReportException(std::runtime_error("first"), QStringLiteral("MainWindow"), 1);
    // Stays -1 if the timer never ran.
    EXPECT_EQ(nestedWindows, 1);
}
