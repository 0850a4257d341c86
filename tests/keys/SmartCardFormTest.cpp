// The key dialog's Smart card tab with the real card reader (PC/SC) and a virtual card in
// the rig's reader (run through scripts/card-rig.sh).
#include "keys/KeyFormWindow.h"
#include "keys/SmartCardReader.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "tests/keys/KeyGuiTestSupport.h"
#include "tests/keys/VirtualCard.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kryzel;
using namespace kryzel::cardtest;
using namespace kryzel::keytest;
using Ids = std::vector<int>;

namespace {

// The card's memory; only its first five bytes should become the key.
const QByteArray kMemory = QByteArray("C4rd!") + QByteArray(251, '\x5A');

class SmartCardFormTest : public ::testing::Test
{
protected:
    // Skips when the rig is missing; otherwise each test starts from default settings with
    // International off and no key, and the dialog reads through this fixture's reader.
    void SetUp() override
    {
        const QString missing = rigMissing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "smart-card rig: " << missing.toStdString();
        settings() = Settings();
        settings().International = false;
        MainForm->setKey(SecretBytes());
        setSmartCardSource(&reader);
    }

    // Destroys the dialog before unhooking the reader it was given, then clears key and settings
    // so the next test starts fresh.
    void TearDown() override
    {
        form.reset();
        setSmartCardSource(nullptr);
        MainForm->setKey(SecretBytes());
        settings() = Settings();
    }

    // Opens the dialog on the Smart card tab; with a typed key, OK comes along enabled.
    void open(const QString &typedKey = QString())
    {
        // Each call builds a new dialog and drops any previous one.
        form = std::make_unique<TKeyForm>(MainForm, std::nullopt);
        form->show();
        // The same text in both keyboard fields is what lets OK come up enabled when a key is
        // typed.
        typeText(child<QWidget>(form.get(), "Keyboard1"), typedKey);
        typeText(child<QWidget>(form.get(), "Keyboard2"), typedKey);
        child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(TKeyForm::SmartCardTab);
    }
    QPushButton *ok() { return child<QPushButton>(form.get(), "OKButton"); }
    void readCard() { QTest::mouseClick(child<QPushButton>(form.get(), "ReadyButton"), Qt::LeftButton); }

    SmartCardReader reader;
    std::unique_ptr<TKeyForm> form;
    test::MessageRecorder messages;
};

TEST_F(SmartCardFormTest, ReadFailsWithoutCardThenSucceedsAndOkTakesFiveBytes)
{
    open();
    // Without a card the read fails: OK stays disabled and exactly one SmartCard message appears.
    readCard();
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));

    // After the card goes into reader 0, the read succeeds without adding a message, so the id
    // list still holds only the one from the failed read.
    VirtualCard card(0, CardBehaviour(kMemory));
    ASSERT_TRUE(card.inserted()) << card.error().toStdString();
    readCard();
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(form->result(), 1);
    // Five bytes with International off too.
    EXPECT_EQ(currentKey(), kMemory.left(5));
    EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
}

TEST_F(SmartCardFormTest, CardFailuresShowTheMessageOnReadAndNothingOnOk)
{
    struct Failure
    {
        const char *name;
        QString readerName;
        CardBehaviour behaviour;
    };
    // Three ways the read fails: a reader name that matches nothing, an error status from the
    // card, and an answer with only two data bytes where five are needed.
    const Failure failures[] = {
        {"unknown reader", QStringLiteral("No Such Reader"), CardBehaviour(kMemory)},
        {"error status", QStringLiteral("."), CardBehaviour(kMemory).answering(QByteArray::fromHex("6982"))},
        {"short answer", QStringLiteral("."), CardBehaviour(kMemory).giving(2)},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        messages.clear();
        // The reader name comes from the settings; "." asks for the default reader, as in the
        // reader tests.
        settings().SmartCardName = f.readerName;
        VirtualCard card(0, f.behaviour);
        ASSERT_TRUE(card.inserted()) << card.error().toStdString();
        // With no typed key the read on the Smart card tab must fail with the message and keep OK
        // disabled.
        open();
        readCard();
        EXPECT_FALSE(ok()->isEnabled());
        EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
        // OK, enabled from the Keyboard tab, reads the card: silent, and no key.
        open(QStringLiteral("typed"));
        ASSERT_TRUE(ok()->isEnabled());
        QTest::mouseClick(ok(), Qt::LeftButton);
        EXPECT_EQ(form->result(), 1);
        EXPECT_EQ(MainForm->KeyLength(), 0);
        EXPECT_EQ(messages.ids(), Ids({msg::SmartCard}));
    }
}

} // namespace
