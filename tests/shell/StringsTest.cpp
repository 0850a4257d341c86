#include "resources/Strings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <set>

using namespace kryzel;

namespace {

// The ids the program's sources ask for by number: in a call to the string table or to
// the settings' readers and writers (which name their keys by id).
std::set<int> idsNamedInTheSources()
{
    static const QRegularExpression call(
        QStringLiteral(R"((?:loadString|hasString|readSwitch|readInt|writeValue|writeSwitch)\(([^;{]*?)\))"));
    static const QRegularExpression number(QStringLiteral(R"(\b(1\d{3}|10\d{3})\b)"));
    const QDir root(QStringLiteral(KRYZEL_TEST_SOURCE_DIR "/../.."));
    std::set<int> ids;
    for (const char *folder : {"platform", "widgets", "shell", "crypto", "keys", "wipe", "archive", "transfer",
                               "tutorial"}) {
        QDirIterator files(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto calls = call.globalMatch(text); calls.hasNext();) {
                const QString arguments = calls.next().captured(1);
                for (auto numbers = number.globalMatch(arguments); numbers.hasNext();)
                    ids.insert(numbers.next().captured(1).toInt());
            }
        }
    }
    return ids;
}

} // namespace

// Every text the program asks for is in the table: each message's three parts, every
// tip, and each id the sources name.
TEST(Strings, EveryIdTheProgramAsksForHasItsText)
{
    for (const int first : {msg::CreateKeyRing, msg::AddTable, msg::AddColumn, msg::OpenSession, msg::OpenDatabase,
                            msg::ReadDatabase, msg::AddKey, msg::EditKey, msg::RemoveKey, msg::FindFile,
                            msg::OpenFile, msg::WriteFile, msg::CloseFile, msg::DeleteFile, msg::CleanUpFind,
                            msg::CreateFile, msg::ReadFile, msg::AllocateMemory, msg::SetCurrentDirectory,
                            msg::AnalyseArchive, msg::EntryInfo, msg::AddToArchive, msg::ExtractFromArchive,
                            msg::DeleteFromArchive, msg::WrongExtension, msg::UUEncode, msg::UUDecode,
                            msg::SmartCard, msg::RetrieveKey, msg::AddFolder, msg::NameTooLongToHide,
                            msg::DecryptTransfer}) {
        for (int id = first; id < first + 3; ++id)
            EXPECT_FALSE(loadString(id).isEmpty()) << "message part " << id;
    }
    for (int id = 10000; id <= 10017; ++id)
        EXPECT_FALSE(loadString(id).isEmpty()) << "tip " << id;
    const std::set<int> named = idsNamedInTheSources();
    EXPECT_GT(named.size(), 50u);
    for (const int id : named)
        EXPECT_TRUE(hasString(id)) << "string " << id;
    EXPECT_TRUE(loadString(99999).isEmpty());
    EXPECT_FALSE(hasString(10018));
}

// Following a key-ring message never deletes the stored keys: no description or action
// of one advises removing the key-ring files, and each that names the file says to keep it.
TEST(Strings, NoKeyRingMessageAdvisesRemovingTheKeyRing)
{
    const QString keep = QStringLiteral("Do not remove the keyring file Kryzel.db: it holds every stored key.");
    for (int first = msg::CreateKeyRing; first <= msg::RemoveKey; first += 3) {
        for (int id = first; id < first + 3; ++id) {
            const QString text = loadString(id);
            EXPECT_FALSE(text.contains(QStringLiteral("removed from the keyring"), Qt::CaseInsensitive)) << id;
            EXPECT_FALSE(text.contains(QStringLiteral("Ensure all files are removed"), Qt::CaseInsensitive)) << id;
            EXPECT_FALSE(text.contains(QStringLiteral("-journal"))) << id;
            if (text.contains(QStringLiteral("Kryzel.db"))) {
                EXPECT_TRUE(text.contains(keep)) << id;
            }
        }
        EXPECT_TRUE(loadString(first + 2).contains(keep)) << first;
    }
}

// No text names Windows as the running system.
TEST(Strings, NoTextNamesWindows)
{
    for (int id = 0; id < 20000; ++id)
        EXPECT_FALSE(loadString(id).contains(QStringLiteral("Windows"))) << "string " << id;
}
