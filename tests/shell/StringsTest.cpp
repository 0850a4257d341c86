#include "resources/Strings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kryzel;

namespace {

struct Text
{
    int id;
    const char *text;
};

// Every text of the string table as the program's design gives it, written for the
// original platform; the substitutions below turn it into what this program shows.
const Text kDesignTexts[] = {
    {1000, "Kryzel"},
    {1001, ""},
    {1002, "\t"},
    {1003, ".kzd"},
    {1004, ".zip"},
    {1005, "Kry"},
    {1006, "Kryzel3"},
    {1007, "Kry*.tmp"},
    {1009, "Shredder\\"},
    {1010, "*.*"},
    {1011, "Kryzel.ini"},
    {1012, "KeyRing\\Kryzel.db"},
    {1013, "C:\\"},
    {1014, " "},
    {1015, "\r\n"},
    {1016, "Help\\Kryzel.Hlp"},
    {1017, "."},
    {1018, "Quick help..."},
{1100, "Could not create keyring database."},
    {1101, "This may be caused by the directory not existing or corrupt files located within the directory."},
    {1102, "1. Ensure all files are removed from the keyring directory. These are:\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Attempt to create the keyring database again."},
    {1103, "Could not add table to keyring database."},
    {1104, "This may be caused by a corrupt database file."},
    {1105, "1. Ensure all files are removed from the keyring directory. These are:\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Attempt to create the keyring database again."},
    {1106, "Could not add column into database."},
    {1107, "This may be caused by a corrupt database file."},
    {1108, "1. Ensure all files are removed from the keyring directory. These are:\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Attempt to create the keyring database again."},
    {1109, "Could not open session with database manager."},
    {1110, "This may be caused by a corrupt database file or corrupt database system files."},
    {1111, "1. Ensure all files are removed from the keyring directory. These are:\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1112, "Could not open database."},
    {1113, "This may be caused by an incorrect password, a corrupt database file or corrupt database system files."},
    {1114, "1. Attempt the same operation with the correct password.\r\n2. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n3. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1115, "Could not read from database."},
    {1116, "This may be caused by a corrupt database file or corrupt database system files."},
    {1117, "1. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1118, "Could not add key to database."},
    {1119, "This may be caused by a corrupt database file or corrupt database system files."},
    {1120, "1. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1121, "Could not edit key in database."},
    {1122, "This may be caused by a corrupt database file or corrupt database system files."},
    {1123, "1. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1124, "Could not remove key from database."},
    {1125, "This may be caused by a corrupt database file or corrupt database system files."},
    {1126, "1. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL"},
    {1127, "Could not find file."},
    {1128, "Kryzel has attempted to locate a file and failed."},
    {1129, "1. Ensure the file attributes of hidden, read only and system are cleared."},
    {1130, "Could not open file."},
    {1131, "Kryzel has attempted to open a file and failed."},
    {1132, "1. Ensure the file attributes of hidden, read only and system are cleared.\r\n2. If a clipboard transfer error has occurred, such as an incorrect key being supplied, the files queued for deletion do not exist and this message may be ignored."},
    {1133, "Could not write file."},
    {1134, "Kryzel has attempted to write information to a file and failed."},
    {1135, "1. Ensure the file attributes of hidden, read only and system are cleared."},
    {1136, "Could not close file."},
    {1137, "Kryzel has attempted to close a file and failed."},
    {1138, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1139, "Could not delete file."},
    {1140, "Kryzel has attempted to delete a file and failed."},
    {1141, "1. Ensure the file attributes of hidden, read only and system are cleared.\r\n2. If a clipboard transfer error has occurred, such as an incorrect key being supplied, the files queued for deletion do not exist and this message may be ignored."},
    {1142, "Could not clean up file finding."},
    {1143, "Kryzel has attempted to clean up after searching for a file and failed."},
    {1144, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1145, "Could not create file."},
    {1146, "Kryzel has attempted to create a file and failed."},
    {1147, "1. Ensure the file attributes of hidden, read only and system are cleared\r\n2. Shut down Kryzel\r\n3. Re-start Kryzel\r\n4. Attempt the same operation again"},
    {1148, "Could not read file."},
    {1149, "Kryzel has attempted to read information from a file and failed."},
    {1150, "1. Ensure the file attributes of hidden, read only and system are cleared"},
    {1151, "Could not allocate memory."},
    {1152, "Kryzel has attempted to allocate some memory for a particular operation and failed."},
    {1153, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1157, "Could not set current directory."},
    {1158, "Kryzel has attempted to change the current working directory while carrying out its file operations and failed."},
    {1159, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1160, "Kryzel has attempted to analyse the contents of an archive and failed."},
    {1161, "This may be caused by an incorrect key being supplied, a corrupt archive file or a serious system error."},
    {1162, "1. Use with the correct key\r\n2. Try a backup copy of the archive\r\n3. Shut down Kryzel\r\n4. Re-start Kryzel\r\n5. Attempt the same operation again"},
    {1163, "Could not determine information on archive entry."},
    {1164, "Kryzel has attempted to analyse the contents of a particular entry within an archive and failed."},
    {1165, "1. Try a backup copy of the archive\r\n2. Shut down Kryzel\r\n3. Re-start Kryzel\r\n4. Attempt the same operation again"},
    {1166, "Could not add file to archive."},
    {1167, "Kryzel has attempted to add a file to the archive and failed."},
    {1168, "1. Ensure the file attributes of hidden, read only and system are cleared\r\n2. Try a backup copy of the archive\r\n3. Shut down Kryzel\r\n4. Re-start Kryzel\r\n5. Attempt the same operation again"},
    {1169, "Could not extract file from archive."},
    {1170, "Kryzel has attempted to extract a file from the archive and failed."},
    {1171, "1. Try a backup copy of the archive\r\n2. Shut down Kryzel\r\n3. Re-start Kryzel\r\n4. Attempt the same operation again"},
    {1172, "Could not delete file from archive."},
    {1173, "Kryzel has attempted to delete a file from the archive and failed."},
    {1174, "1. Try a backup copy of the archive\r\n2. Shut down Kryzel\r\n3. Re-start Kryzel\r\n4. Attempt the same operation again"},
    {1175, "Archives must have an extension of .kzd or .zip."},
    {1176, "Kryzel has been instructed to create or open an archive with an extension which is not .kzd or .zip."},
    {1177, "1. Supply an archive name ending with the correct extension of either .kzd or .zip."},
    {1178, "An error occurred attempting to UUEncode the information."},
    {1179, "Kryzel has attempted to encode information into a form suitable for pasting into text based applications and failed."},
    {1180, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1181, "An error occurred attempting to UUDecode the information."},
    {1182, "Kryzel has attempted to decode information into a form suitable for pasting into text based applications and failed."},
    {1183, "1. Shut down Kryzel\r\n2. Re-start Kryzel\r\n3. Attempt the same operation again"},
    {1184, "A smart card error has occurred."},
    {1185, "Kryzel has attempted to read information stored within a smart card and failed."},
    {1186, "1. Check smart card drive connection / configuration\r\n2. Check smart card drive assigned name\r\n3. Shut down Kryzel\r\n4. Re-start Kryzel\r\n5. Attempt the same operation again"},
    {1187, "An error occurred retrieving the key."},
    {1188, "Kryzel has attempted to read the key based on the location you specified and failed."},
    {1189, "1. Ensure all database library files can be found. These are:\r\n        CDBW32.DLL\r\n        OTSW.DLL\r\n2. Try a backup copy of the key file\r\n3. Check smart card drive connection/configuration\r\n4. Check smart card drive assigned name\r\n5. Shut down Kryzel\r\n6. Re-start Kryzel\r\n7. Attempt the same operation again."},
    {1190, "Kryzel has attempted to add a folder to an archive."},
    {1191, "Folders cannot be added to an archive for security reasons."},
    {1192, "1. Navigate into the folder using the Windows Explorer.\r\n2. Drag the desired files onto the archive."},
    {1200, "User"},
    {1201, "RWX"},
    {1205, "Keys"},
    {1206, "text"},
    {1207, "Comment"},
    {1208, "Key"},
    {1215, "Select * from Keys where ObjId = '"},
    {1216, "'"},
    {1217, "Select * from Keys;"},
    {1218, "Are you sure you wish to delete this key?"},
    {1300, " already exists within this archive. Do you want to overwrite it with this new file?"},
    {1301, "Are you sure you want to securely wipe and delete "},
    {1302, "these "},
    {1303, " files"},
    {1304, " from this archive?"},
    {1307, " already exists. Do you want to overwrite this file?"},
    {1308, "When you have finished with the file don't forget to add it back into the archive"},
    {1309, "Files may be permanently removed after being added to this archive automatically.\r\nThis is controlled on the Wiping tab in the Settings window.\r\nWould you like this option set for you now?"},
    {1310, "Kryzel Marker.txt"},
    {1311, "Archives cannot be empty.\r\nThis file has been automatically added by Kryzel to ensure there is at least one entry.\r\nYou may delete this file but it will be added if there are no other files within the archive."},
    {1400, "Are you sure you want to remove "},
    {1401, " from the list?"},
    {1505, "Operation completed."},
    {1506, "Working - please wait..."},
    {1507, "I"},
    {1508, "D"},
    {1509, "K"},
    {1510, "P"},
    {1511, "S"},
    {1512, "R"},
    {1513, "open"},
    {1516, "Files will be securely deleted after being added to an archive."},
    {1517, "Files will no longer be securely deleted after being added to an archive."},
    {1600, "State"},
    {1601, "Hints"},
    {1602, "Tray"},
    {1603, "Details"},
    {1604, "DeleteAfterUse"},
    {1605, "International"},
    {1606, "Shredder"},
    {1607, "Passes"},
    {1608, "Beep"},
    {1609, "MessageWindow"},
    {1610, "SmartCardName"},
    {1611, "Tempest"},
    {1612, "Sound"},
    {1613, "ShowHelpWindow"},
    {1614, "SortColumn"},
    {1615, "ReverseSort"},
    {1700, "rb"},
    {1701, "wb"},
    {1702, "Kryzel - include this line\r\n"},
    {1703, "The text you have entered has been encrypted and is now on the clipboard."},
    {1704, "The text on the clipboard has been decrypted and pasted back on the clipboard."},
    {1800, "n/a"},
    {1801, " bytes"},
    {1802, " bits (rounded up for display purposes only)"},
    {10000, "...you can drag the tool bar to any of the four sides of the main window?"},
    {10001, "...Kryzel remembers its last position and size on the desktop and uses these the next time it starts?"},
    {10002, "...you can send our support section an email message by choosing the \"eMail us...\" option from the Help menu?"},
    {10003, "...you can visit our web site for late breaking news by choosing the \"Web site...\" option from the Help menu?"},
    {10004, "...Kryzel features a shredder to automatically securely delete files in the background?"},
    {10005, "...popup menus are available by right clicking on the toolbar, status bar as well as the main window?"},
    {10006, "...there's a myriad of wizards to make using Kryzel even easier?"},
    {10007, "...Kryzel's clipboard transfer feature allows you to pass sensitive information in plaintext documents with total security?"},
    {10008, "...Kryzel's on-line reference guide has a handy topic tree so you can find information fast?"},
    {10009, "...Kryzel's encrypted keyring allows you to store frequently used keys for fast and easy use?"},
    {10010, "...keyboard shortcuts are available for all options to enable power users to work faster?"},
    {10011, "...you can drag and drop files from the Windows Explorer straight onto the archive and wipe windows?"},
    {10012, "...you can customise Kryzel through the Settings window to suit your individual taste?"},
    {10013, "...Kryzel uses internationally renowned (and still uncompromised) algorithms for its encryption and compression?"},
    {10014, "...Kryzel's secure file delete is blindingly fast and totally secure?"},
    {10015, "...Kryzel also comes in developer friendly versions for inclusion into your own applications?"},
    {10016, "...you are now using one of the world's most secure encryption and desktop security applications available?"},
    {10017, "...you can customise Kryzel is a myriad of ways? Try running the Settings Wizard."},
};

// Messages this program adds to the design's: a name too long for a document storage,
// and a transfer text that does not decrypt.
const Text kAddedTexts[] = {
    {1193, "The archive's name is too long for a document storage."},
    {1194, "A document storage holds names of at most 31 characters, the extension included. The document has been left unchanged."},
    {1195, "1. Rename the archive to a name of at most 31 characters, such as Accounts.kzd\r\n2. Embed the renamed archive again."},
    {1196, "Kryzel has attempted to decrypt the text on the clipboard and failed."},
    {1197, "This may be caused by an incorrect key being supplied or a transfer text that was damaged or changed on its way."},
    {1198, "1. Use with the correct key\r\n2. Copy the whole transfer text again, from the first line \"Kryzel - include this line\" to the last\r\n3. Attempt the same operation again"},
};

// The platform substitutions: paths with "/" in the user and program folders, HTML
// help, the key-ring database's own files and library (and no advice to remove the
// file after a failed open), the file manager for the
// Windows Explorer (which also makes a tip name the system generally), the PC/SC tool
// that lists the card readers' names.
struct Substitution
{
    const char *from;
    const char *to;
};

const Substitution kSubstitutions[] = {
    // Removing the key-ring files after any failure would delete every stored key.
    {"1. Ensure all files are removed from the keyring directory. These are:\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2.",
     "1. Do not remove the keyring file Kryzel.db: it holds every stored key. If it is damaged, put a backup copy in its "
     "place.\r\n2."},
    {"1. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n2.",
     "1. Do not remove the keyring file Kryzel.db: it holds every stored key. If it is damaged, put a backup copy in its "
     "place.\r\n2."},
    {"This may be caused by an incorrect password, a corrupt database file or corrupt database system files.",
     "This may be caused by an incorrect password or a damaged keyring file. The keyring file has been left unchanged."},
    {"2. Ensure all files are removed from the keyring directory.\r\n        Kryzel.db\r\n        Kryzel.dbx\r\n3.",
     "2. Do not remove the keyring file Kryzel.db: it holds every stored key. If it is damaged, put a backup copy in "
     "its place.\r\n3."},
    {"Shredder\\", "Shredder/"},
    {"KeyRing\\Kryzel.db", "KeyRing/Kryzel.db"},
    {"Help\\Kryzel.Hlp", "Help/index.html"},
    {"C:\\", "/"},
    {"*.*", "*"},
    {"CDBW32.DLL\r\n        OTSW.DLL", "libsqlcipher.so.0"},
    {"the Windows Explorer", "the file manager"},
    {"2. Check smart card drive assigned name\r\n",
     "2. Check smart card drive assigned name (pcsc_scan, from pcsc-tools, lists the reader names)\r\n"},
};

} // namespace

TEST(Strings, EveryTextIsTheDesignTextAfterThePlatformSubstitutions)
{
    std::map<int, QString> expected;
    std::set<const Substitution *> used;
    for (const Text &t : kDesignTexts) {
        ASSERT_TRUE(expected.find(t.id) == expected.end()) << "id " << t.id << " twice";
        QString text = QString::fromUtf8(t.text);
        for (const Substitution &s : kSubstitutions) {
            const QString from = QString::fromUtf8(s.from);
            if (text.contains(from)) {
                text.replace(from, QString::fromUtf8(s.to));
                used.insert(&s);
            }
        }
        expected[t.id] = text;
    }
    for (const Text &t : kAddedTexts) {
        ASSERT_TRUE(expected.find(t.id) == expected.end()) << "id " << t.id << " twice";
        expected[t.id] = QString::fromUtf8(t.text);
    }
    for (const auto &[id, text] : expected) {
        EXPECT_TRUE(hasString(id)) << id;
        EXPECT_EQ(loadString(id), text) << "string " << id;
    }
    // No substitution is left over, and the table holds no text beyond these.
    EXPECT_EQ(used.size(), std::size(kSubstitutions));
    for (int id = 0; id < 20000; ++id)
        EXPECT_TRUE(!hasString(id) || expected.count(id)) << "string " << id << " has no design text";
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
