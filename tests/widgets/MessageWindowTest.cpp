/*
 * Tests TMessageForm, which shows three string resources: a one-line message plus a description
 * and an action text in read-only memos. The form opens rolled up to RolledUpHeight, and the More
 * and Less buttons animate it to fullHeight and back, with focus held on Close throughout. Tests
 * cover each message triple, rolling the details, every text fitting at two font sizes, Escape in
 * either state, the sound played on construction, and unknown ids.
 */
#include "resources/Strings.h"
#include "widgets/MessageWindow.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kryzel;

namespace {

// First id of each message triple; the form reads n, n + 1 and n + 2. The list steps by three
// except from 1151 to 1157.
const int kFirstIds[] = {1100, 1103, 1106, 1109, 1112, 1115, 1118, 1121, 1124, 1127,
                         1130, 1133, 1136, 1139, 1142, 1145, 1148, 1151, 1157, 1160,
                         1163, 1166, 1169, 1172, 1175, 1178, 1181, 1184, 1187, 1190,
                         1193, 1196};

QString memoText(int id)
{
    // Memos report LF line ends, so resource strings with CR LF are converted before comparing.
    return loadString(id).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The roll animation has reached the height.
bool waitForHeight(QWidget *w, int height)
{
    // Polls with qWaitFor's default timeout; false means the animation did not reach the height in
    // time.
    return QTest::qWaitFor([&] { return w->height() == height; });
}

} // namespace

class MessageTriple : public ::testing::TestWithParam<int> {};

TEST_P(MessageTriple, ShowsItsThreeTextsRolledUp)
{
    const int n = GetParam();
    // Never shown; the rolled-up state and height hold from construction.
    TMessageForm form(nullptr, n, n + 1, n + 2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kryzel"));
    EXPECT_EQ(form.findChild<QLabel *>("Message")->text(), loadString(n));
    EXPECT_EQ(form.findChild<QPlainTextEdit *>("Description")->toPlainText(), memoText(n + 1));
    EXPECT_EQ(form.findChild<QPlainTextEdit *>("Action")->toPlainText(), memoText(n + 2));
    EXPECT_TRUE(form.isRolledUp());
    EXPECT_EQ(form.height(), TMessageForm::RolledUpHeight);
}

INSTANTIATE_TEST_SUITE_P(All, MessageTriple, ::testing::ValuesIn(kFirstIds));

TEST(MessageWindow, ActionLinesKeepTheirIndentedSteps)
{
    TMessageForm form(nullptr, 1109, 1110, 1111);
    const QStringList lines = form.findChild<QPlainTextEdit *>("Action")->toPlainText().split('\n');
    // Three lines show that the indented third step stays a line of its own with its leading
    // spaces intact.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1. ")));
    EXPECT_EQ(lines[1], QStringLiteral("2. Ensure all database library files can be found. These are:"));
    EXPECT_EQ(lines[2], QStringLiteral("        libsqlcipher.so.0"));
}

TEST(MessageWindow, DetailsRollOutAndBackWithFocusOnClose)
{
    TMessageForm form(nullptr, 1160, 1161, 1162);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.closeButton());
    EXPECT_FALSE(form.moreButton()->isHidden());
    EXPECT_TRUE(form.lessButton()->isHidden());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.height(), TMessageForm::RolledUpHeight);
    // Kept so the Less button can be checked to take the same place once rolled out.
    const QRect more = form.moreButton()->geometry();

    QTest::mouseClick(form.moreButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForHeight(&form, form.fullHeight()));
    // fullHeight may exceed FullHeight when the texts need more room, but never fall below it.
    EXPECT_GE(form.fullHeight(), TMessageForm::FullHeight);
    EXPECT_EQ(form.lessButton()->geometry(), more);
    EXPECT_FALSE(form.isRolledUp());
    EXPECT_TRUE(form.moreButton()->isHidden());
    EXPECT_FALSE(form.lessButton()->isHidden());
    EXPECT_EQ(form.lessButton()->text(), QStringLiteral("<< &Details"));
    EXPECT_EQ(QApplication::focusWidget(), form.closeButton());

    // The memos never keep the focus.
    auto *description = form.findChild<QPlainTextEdit *>("Description");
    // Clicking into a memo must hand the focus back to Close.
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), form.closeButton());

    QTest::mouseClick(form.lessButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForHeight(&form, TMessageForm::RolledUpHeight));
    EXPECT_TRUE(form.isRolledUp());
    EXPECT_FALSE(form.moreButton()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form.closeButton());
}

// Rolled out, every text fits: captions whole, memos without anything to scroll, the
// message whole, the buttons apart; at the default type and at a large one.
class MessageWindowFit : public ::testing::TestWithParam<int> {};

TEST_P(MessageWindowFit, EveryTextFitsRolledOut)
{
    // The application font is changed for the forms built below and put back at the end.
    const QFont original = QApplication::font();
    QFont font = original;
    // Parameter 0 keeps the default size; 20 sets 20-point type.
    if (GetParam() > 0)
        font.setPointSize(GetParam());
    QApplication::setFont(font);
    // The longest message, description and action texts.
    for (int n : {1109, 1130, 1160, 1187, 1190}) {
        SCOPED_TRACE(n);
        TMessageForm form(nullptr, n, n + 1, n + 2);
        form.show();
        QTest::mouseClick(form.moreButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForHeight(&form, form.fullHeight()));
        EXPECT_GE(form.rolledUpHeight(), TMessageForm::RolledUpHeight);
        for (const char *name : {"Description", "Action"}) {
            auto *memo = form.findChild<QPlainTextEdit *>(name);
            EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << name;
            EXPECT_TRUE(memo->isVisible()) << name;
        }
        for (QLabel *label : form.findChildren<QLabel *>()) {
            // Empty labels have nothing to clip, and wrapped labels are checked by height for
            // width instead.
            if (label->text().isEmpty() || label->wordWrap())
                continue;
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        }
        auto *message = form.findChild<QLabel *>("Message");
        // The message label wraps, so the height it needs depends on its width.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_FALSE(form.lessButton()->geometry().intersects(form.closeButton()->geometry()));
        EXPECT_GE(form.lessButton()->width(), form.lessButton()->sizeHint().width());
        EXPECT_TRUE(form.rect().contains(form.closeButton()->geometry()));
    }
    QApplication::setFont(original);
}

INSTANTIATE_TEST_SUITE_P(DefaultAndLargeType, MessageWindowFit, ::testing::Values(0, 20));

class MessageWindowEsc : public ::testing::TestWithParam<bool> {};

TEST_P(MessageWindowEsc, ClosesInEitherState)
{
    TMessageForm form(nullptr, 1127, 1128, 1129);
    const bool rollOut = GetParam();
    // The timer runs once exec has started the dialog's loop, so the click and Escape reach a
    // shown form.
    QTimer::singleShot(0, &form, [&] {
        if (rollOut)
            QTest::mouseClick(form.moreButton(), Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    // Escape rejects the dialog whether or not the details were rolled out first.
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(RolledUpOrOut, MessageWindowEsc, ::testing::Bool());

TEST(MessageWindow, PlaysBoomWhateverTheSoundSetting)
{
    test::EventLogCapture log;
    // Sound is off during construction to show Boom plays regardless, and is switched back on
    // afterwards.
    settings().Sound = false;
    { TMessageForm form(nullptr, 1130, 1131, 1132); }
    settings().Sound = true;
    EXPECT_EQ(log.events("sound"), QStringList{QStringLiteral("Boom")});
}

TEST(MessageWindow, UnknownIdsGiveEmptyTexts)
{
    // Ids with no string resource give empty texts.
    TMessageForm form(nullptr, 4000, 4001, 4002);
    EXPECT_TRUE(form.findChild<QLabel *>("Message")->text().isEmpty());
    EXPECT_TRUE(form.findChild<QPlainTextEdit *>("Action")->toPlainText().isEmpty());
}
