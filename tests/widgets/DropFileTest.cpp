/*
 * Tests TDropFile, which turns files dropped onto a widget into one OnDropFile signal per file,
 * carrying the full path, the file name and the extension. The parameterised cases check how
 * splitPath takes a path apart. The fixture places a list and a TDropFile in a plain window and
 * collects each signal into received. The drop helper feeds it synthetic drag-enter and drop
 * events. Signals arrive only after the drop event has returned, so the tests wait on the event
 * loop before reading received.
 */
#include "widgets/DropFile.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kryzel;

// One path with the file name and extension splitPath must produce from it.
struct NameCase
{
    const char *path;
    const char *fileName;
    const char *extension;
};

class DropNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DropNames, AreTakenApart)
{
    const NameCase c = GetParam();
    QString name, extension;
    TDropFile::splitPath(QString::fromUtf8(c.path), &name, &extension);
    EXPECT_EQ(name, QString::fromUtf8(c.fileName));
    EXPECT_EQ(extension, QString::fromUtf8(c.extension));
}

// The extension is what follows the last dot of the file name: archive.tar.gz gives gz, a leading
// dot as in .profile still counts, a trailing dot gives an empty one, a dot in a directory as in
// u.dir is ignored, and case is kept.
INSTANTIATE_TEST_SUITE_P(Paths, DropNames, ::testing::Values(
    NameCase{"/home/u/archive.tar.gz", "archive.tar.gz", "gz"},
    NameCase{"/home/u/README", "README", ""},
    NameCase{"/home/u/.profile", ".profile", "profile"},
    NameCase{"/home/u/Secret.KZD", "Secret.KZD", "KZD"},
    NameCase{"/home/u/Sub.d", "Sub.d", "d"},
    NameCase{"/home/u.dir/noext", "noext", ""},
    NameCase{"/home/u/trailing.", "trailing.", ""},
    NameCase{"/home/u/Ünïcode näme.Zip", "Ünïcode näme.Zip", "Zip"}));

namespace {

struct Received
{
    QString path, name, extension;
};

// Builds mime data with one local-file URL per path; the caller owns the returned object.
QMimeData *filesMime(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime->setUrls(urls);
    return mime;
}

// Sends a drag-enter and a drop of these files onto the widget, as the desktop does.
bool drop(QWidget *target, QMimeData *mime)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag-enter means no drop is sent, as with a target that rejects the enter and
    // never gets the drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    return dropEvent.isAccepted();
}

} // namespace

class DropFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 200);
        list = new QListWidget(&window);
        dropFile = new TDropFile(&window);
        // Records each signal's path, name and extension in arrival order; the sender argument is
        // ignored.
        QObject::connect(dropFile, &TDropFile::OnDropFile, &window,
                         [this](TDropFile *, const QString &p, const QString &n, const QString &e) {
                             received.push_back({p, n, e});
                         });
    }

    QWidget window;
    QListWidget *list = nullptr;
    TDropFile *dropFile = nullptr;
    std::vector<Received> received;
};

TEST_F(DropFileTest, ThreeFilesRaiseThreeEventsInOrderAfterTheDropReturned)
{
    // A path of 5 + 150 + 4 = 159 characters checks that long names pass through whole.
    const QString longName = QStringLiteral("/tmp/") + QString(150, QLatin1Char('n')) + QStringLiteral(".kzd");
    std::unique_ptr<QMimeData> mime(filesMime({"/tmp/a.kzd", "/tmp/b.TXT", longName}));
    ASSERT_TRUE(drop(&window, mime.get()));
    // Nothing is delivered while the drop event itself is being handled.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == size_t(3); }));
    EXPECT_EQ(received[0].path, QStringLiteral("/tmp/a.kzd"));
    EXPECT_EQ(received[1].name, QStringLiteral("b.TXT"));
    EXPECT_EQ(received[1].extension, QStringLiteral("TXT"));
    EXPECT_EQ(received[2].path, longName);
}

TEST_F(DropFileTest, AModalQuestionInAHandlerDelaysTheRestOfTheDrop)
{
    bool askedOnce = false;
    // 99 cannot be a real count here, so an unchanged value shows the question's timer never ran.
    size_t seenWhileAsking = 99;
    // Connected after the fixture's recorder, so on the first file the recorder has already stored
    // it when this handler opens its modal dialog.
    QObject::connect(dropFile, &TDropFile::OnDropFile, &window, [&](TDropFile *, const QString &, const QString &,
                                                                   const QString &) {
        if (askedOnce)
            return;
        askedOnce = true;
        QDialog question;
        // Runs inside the dialog's own event loop and reads how many files have arrived so far;
        // expecting 1 shows the second file waits for the first handler to return, even though the
        // modal loop processes events.
        QTimer::singleShot(0, &question, [&] {
            seenWhileAsking = received.size();
            question.accept();
        });
        question.exec();
    });
    std::unique_ptr<QMimeData> mime(filesMime({"/tmp/1", "/tmp/2"}));
    ASSERT_TRUE(drop(&window, mime.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == size_t(2); }));
    EXPECT_EQ(seenWhileAsking, 1u);
}

TEST_F(DropFileTest, DisabledTargetRefusesAndCanBeEnabledAgain)
{
    // Disabling clears acceptDrops on the target, so the drag-enter is refused and drop returns
    // false.
    dropFile->SetEnabled(false);
    EXPECT_FALSE(window.acceptDrops());
    std::unique_ptr<QMimeData> mime(filesMime({"/tmp/x"}));
    EXPECT_FALSE(drop(&window, mime.get()));
    dropFile->SetEnabled(true);
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_TRUE(drop(&window, mime.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == size_t(1); }));
}

TEST_F(DropFileTest, MovingTheTargetMovesAcceptance)
{
    // For a list the acceptance goes to its viewport, where its drop events arrive, and is taken
    // off the window.
    dropFile->SetDropTarget(list);
    EXPECT_FALSE(window.acceptDrops());
    EXPECT_TRUE(list->viewport()->acceptDrops());
    std::unique_ptr<QMimeData> mime(filesMime({"/tmp/onlist.zip"}));
    ASSERT_TRUE(drop(list->viewport(), mime.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == size_t(1); }));
    EXPECT_EQ(received[0].extension, QStringLiteral("zip"));
}

TEST_F(DropFileTest, DataThatIsNotFilesIsLeftToTheTarget)
{
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    // Text without URLs is refused at drag-enter.
    EXPECT_FALSE(drop(&window, &text));
    // Dropped paths are delivered from a zero-delay timer: one pass of the loop shows them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}
