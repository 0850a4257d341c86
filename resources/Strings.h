#pragma once

#include <QString>

namespace kryzel {

// The program's string table: messages, fixed words and tips by number. An id without
// a text gives the empty text.
QString loadString(int id);
bool hasString(int id);

// First ids of the message triples (message n, description n+1, action n+2).
namespace msg {
enum : int {
    CreateKeyRing = 1100, AddTable = 1103, AddColumn = 1106, OpenSession = 1109,
    OpenDatabase = 1112, ReadDatabase = 1115, AddKey = 1118, EditKey = 1121,
    RemoveKey = 1124, FindFile = 1127, OpenFile = 1130, WriteFile = 1133,
    CloseFile = 1136, DeleteFile = 1139, CleanUpFind = 1142, CreateFile = 1145,
    ReadFile = 1148, AllocateMemory = 1151, SetCurrentDirectory = 1157,
    AnalyseArchive = 1160, EntryInfo = 1163, AddToArchive = 1166,
    ExtractFromArchive = 1169, DeleteFromArchive = 1172, WrongExtension = 1175,
    UUEncode = 1178, UUDecode = 1181, SmartCard = 1184, RetrieveKey = 1187,
    AddFolder = 1190, NameTooLongToHide = 1193, DecryptTransfer = 1196,
};
} // namespace msg

} // namespace kryzel
