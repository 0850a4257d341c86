// Time to list a key ring of 10,000 entries into the key dialog's Keyring tab and to
// take one key from it, beside the stock sqlcipher shell selecting the same rows (all
// of them, then the one) from the same file. Both open the file twice, so both derive
// the key from the password twice.
//
// usage: keyring_bench [entries]   (default 10,000; needs the sqlcipher shell)

#include "keys/CdbKit.h"
#include "keys/KeyFormWindow.h"
#include "keys/KeyRingStore.h"
#include "platform/Settings.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kryzel;

namespace {

constexpr int kRepeats = 5;
const char kPassword[] = "bench password";

// Keeps the smallest value run returns. run may record its own parts as side effects.
double bestOf(const std::function<double()> &run)
{
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i)
        best = std::min(best, run());
    return best;
}

SecretBytes secret()
{
    // sizeof counts the terminating NUL, which the password excludes.
    return SecretBytes(reinterpret_cast<const unsigned char *>(kPassword), sizeof kPassword - 1);
}

// Makes the key ring through our own kit, all rows in one transaction.
bool makeKeyRing(const QString &path, int entries)
{
    // The ring is created through the store first. Rows are then written through the cdb calls
    // inside one transaction, which is committed once at the end.
    KeyRingStore store(path);
    if (store.CreateKeyRing(SecretText(QString::fromLatin1(kPassword)), {}) != KeyRingStatus::Done)
        return false;
    CdbSession session;
    CdbDb db;
    CdbCursor cursor;
    if (session.open("User", secret()) != CdbStatus::Ok || db.open(&session, path, "RWX", secret()) != CdbStatus::Ok
        || cdbBeginWork(db.handle()) != CdbStatus::Ok
        || cursor.open(&db, "Select * from Keys;", "RWX") != CdbStatus::Ok)
        return false;
    for (int i = 0; i < entries; ++i) {
        const QByteArray comment = "Key number " + QByteArray::number(i) + " for the benchmark";
        const QByteArray key = "key-" + QByteArray::number(i * 7919) + "-with-some-length";
        // Column 2 gets the comment text and column 3 the key text. Any failing call ends the
        // build with false.
        if (cdbNewRow(cursor.handle()) != CdbStatus::Ok
            || cdbPutValue(cursor.handle(), 2, cdb::TypeText, int(comment.size()), comment.constData()) != CdbStatus::Ok
            || cdbPutValue(cursor.handle(), 3, cdb::TypeText, int(key.size()), key.constData()) != CdbStatus::Ok
            || cdbStoreRow(cursor.handle()) != CdbStatus::Ok)
            return false;
    }
    cursor.close();
    return cdbCommitWork(db.handle()) == CdbStatus::Ok;
}

double shell(const QString &path, const QByteArray &sql)
{
    // The shell's time covers starting the process, deriving the key from the password and running
    // the query. Its output goes to the null device, so printing is not counted.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, {QStringLiteral("-batch"), path});
    p.waitForStarted();
    p.write("PRAGMA key = '" + QByteArray(kPassword) + "';\n" + sql + "\n");
    // Closing the input gives the shell end of file, so it exits after the last statement.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // The key dialog is drawn nowhere: no display is needed unless a platform is named.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // toInt gives 0 for text that is not a number.
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty()) {
        std::fprintf(stderr, "the sqlcipher shell is needed for the comparison\n");
        return 1;
    }
    QTemporaryDir dir;
    // Set before the windows are made, so their home lies in the temporary folder that dir removes
    // at exit.
    qputenv("KRYZEL_HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
    const QString path = dir.path() + QStringLiteral("/Kryzel.db");
    if (!makeKeyRing(path, entries)) {
        std::fprintf(stderr, "could not make the key ring\n");
        return 1;
    }

    TMainForm main;
    settings().International = false;
    KeyRingStore store(path);
    // The dialog reads the ring through this store until it is reset after the dialog runs.
    setKeyRingSource(&store);
    int listed = 0;
    int keyLength = 0;
    double listing = 0, taking = 0;
    const double ours = bestOf([&] {
        main.KeyRingPassword = QString::fromLatin1(kPassword);
        TKeyForm form(&main, std::nullopt);
        form.show();
        QElapsedTimer t;
        // Switching to the Keyring tab fills the list, so the time up to this point is the listing
        // time.
        t.start();
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(TKeyForm::KeyringTab);
        const double list = t.nsecsElapsed() / 1e9;
        listed = form.listBox()->count();
        // The middle row is taken with the OK button, e.g. row 5000 of 10000.
        form.listBox()->setCurrentRow(form.listBox()->count() / 2);
        form.OKButtonClick();
        const double total = t.nsecsElapsed() / 1e9;
        keyLength = main.KeyLength();
        // 0 marks "no time yet". listing and taking keep their own minima, so they may come from
        // different runs than the best total.
        listing = listing == 0 ? list : std::min(listing, list);
        taking = taking == 0 ? total - list : std::min(taking, total - list);
        return total;
    });
    setKeyRingSource(nullptr);

    // The store alone, without the dialog.
    double storeList = 0, storeTake = 0;
    bestOf([&] {
        const SecretText password(QString::fromLatin1(kPassword));
        KeyRingRows rows;
        SecretBytes key;
        QElapsedTimer t;
        t.start();
        (void)store.ListKeyRing(password, &rows, {});
        const double list = t.nsecsElapsed() / 1e9;
        (void)store.TakeKey(password, rows[rows.size() / 2].place, &key);
        const double total = t.nsecsElapsed() / 1e9;
        storeList = storeList == 0 ? list : std::min(storeList, list);
        storeTake = storeTake == 0 ? total - list : std::min(storeTake, total - list);
        return total;
    });

    const QByteArray id = QByteArray::number(entries / 2);
    double shellList = 0, shellTake = 0;
    const double theirs = bestOf([&] {
        const double list = shell(path, "SELECT * FROM Keys;");
        // entries / 2 as text matches the middle row. Each shell call opens the file, so the key
        // is derived twice, as in the dialog run.
        const double take = shell(path, "SELECT * FROM Keys WHERE ObjId = '" + id + "';");
        shellList = shellList == 0 ? list : std::min(shellList, list);
        shellTake = shellTake == 0 ? take : std::min(shellTake, take);
        return list + take;
    });

    std::printf("key ring of %d entries (%lld bytes), best of %d runs\n", entries,
                static_cast<long long>(QFileInfo(path).size()), kRepeats);
    std::printf("  Kryzel:          list into the dialog %7.3f s (%d entries), take one key %7.3f s (%d bytes), "
                "together %7.3f s\n",
                listing, listed, taking, keyLength, ours);
    std::printf("  the store alone: list %7.3f s, take one key %7.3f s\n", storeList, storeTake);
    std::printf("  sqlcipher shell: select all rows      %7.3f s, select one row %7.3f s, together %7.3f s\n", shellList,
                shellTake, theirs);
    // The target is only printed; the exit status is 0 whatever the ratio.
    std::printf("  ratio Kryzel / shell: %.2f (target: at most 1.5)\n", ours / theirs);
    return 0;
}
