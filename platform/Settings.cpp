/*
 * Loads and saves the program's settings through an IniFile, and keeps one process-wide Settings
 * reached through settings(). Most settings sit in one section whose name and key names come from
 * loadString ids, and switches are stored as "1" or "0". The help addresses sit in a fixed
 * "Support" section. ZipPassword is read but never written back.
 */
#include "platform/Settings.h"

#include "platform/IniFile.h"
#include "resources/Strings.h"

namespace kryzel {
namespace {

// The section name is a resource string, so every read and write of a switch or number goes
// through this one lookup.
QString section() { return loadString(1600); }

bool readSwitch(const IniFile &ini, int keyId, bool defaultValue)
{
    // Any non-zero stored integer reads as true, e.g. 5 gives true; a missing key falls back to 1
    // or 0 from the default.
    return ini.readInteger(section(), loadString(keyId), defaultValue ? 1 : 0) != 0;
}

int readInt(const IniFile &ini, int keyId, int defaultValue)
{
    return ini.readInteger(section(), loadString(keyId), defaultValue);
}

void writeValue(IniFile &ini, int keyId, const QString &value)
{
    ini.writeString(section(), loadString(keyId), value);
}

void writeSwitch(IniFile &ini, int keyId, bool value)
{
    // Stores text "1" or "0", which readSwitch reads back as an integer.
    writeValue(ini, keyId, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace

QString defaultZipPassword()
{
    return QStringLiteral("Kindly keep nosy hands off private stuff thanks pal!?!");
}

QString defaultHelpEmail()
{
    return QStringLiteral("support@kryzel.example");
}

QString defaultHelpWeb()
{
    return QStringLiteral("https://kryzel.example/");
}

namespace {

const QString kSupport = QStringLiteral("Support");
const QString kHelpEmail = QStringLiteral("HelpEmail");
const QString kHelpWeb = QStringLiteral("HelpWeb");

} // namespace

// Written by hand because the atomic Passes cannot be copied by default; its value is moved across
// with load and store.
Settings &Settings::operator=(const Settings &o)
{
    // Skips self-assignment; the copy constructor also routes through here.
    if (this == &o)
        return *this;
    Hints = o.Hints;
    Tray = o.Tray;
    Tempest = o.Tempest;
    Details = o.Details;
    DeleteAfterUse = o.DeleteAfterUse;
    International = o.International;
    Shredder = o.Shredder;
    Passes.store(o.Passes.load());
    Beep = o.Beep;
    MessageWindow = o.MessageWindow;
    SmartCardName = o.SmartCardName;
    Sound = o.Sound;
    ShowHelpWindow = o.ShowHelpWindow;
    SortColumn = o.SortColumn;
    ReverseSort = o.ReverseSort;
    ZipPassword = o.ZipPassword;
    HelpEmail = o.HelpEmail;
    HelpWeb = o.HelpWeb;
    return *this;
}

Settings &settings()
{
    // Created on first call and shared by every later caller.
    static Settings instance;
    return instance;
}

void readSettings(const IniFile &ini, Settings &s)
{
    s.Hints = readSwitch(ini, 1601, true);
    s.Tray = readSwitch(ini, 1602, true);
    s.Tempest = readSwitch(ini, 1611, false);
    s.Details = readSwitch(ini, 1603, true);
    s.DeleteAfterUse = readSwitch(ini, 1604, false);
    // Not read from the file, though writeSettings still stores it under its own key.
    s.International = true;
    s.Shredder = readSwitch(ini, 1606, false);
    // Stored as found, with no range check.
    s.Passes = readInt(ini, 1607, 2);
    s.Beep = readSwitch(ini, 1608, true);
    s.MessageWindow = readSwitch(ini, 1609, true);
    s.Sound = readSwitch(ini, 1612, true);
    s.ShowHelpWindow = readSwitch(ini, 1613, true);
    s.SortColumn = readInt(ini, 1614, 0);
    s.ReverseSort = readSwitch(ini, 1615, false);
    // The default comes from another resource string, and 259 is passed as readString's limit.
    s.SmartCardName = ini.readString(section(), loadString(1610), loadString(1017), 259);
    s.ZipPassword = ini.readString(section(), QStringLiteral("ZipPassword"), defaultZipPassword());
    // A key that is present but empty also falls back to the built-in password.
    if (s.ZipPassword.isEmpty())
        s.ZipPassword = defaultZipPassword();
    s.HelpEmail = ini.readString(kSupport, kHelpEmail, defaultHelpEmail(), 259);
    s.HelpWeb = ini.readString(kSupport, kHelpWeb, defaultHelpWeb(), 259);
}

void writeSettings(IniFile &ini, const Settings &s)
{
    writeSwitch(ini, 1601, s.Hints);
    writeSwitch(ini, 1602, s.Tray);
    writeSwitch(ini, 1611, s.Tempest);
    writeSwitch(ini, 1603, s.Details);
    writeSwitch(ini, 1604, s.DeleteAfterUse);
    writeSwitch(ini, 1605, s.International);
    writeSwitch(ini, 1606, s.Shredder);
    writeValue(ini, 1607, QString::number(s.Passes.load()));
    writeSwitch(ini, 1608, s.Beep);
    writeSwitch(ini, 1609, s.MessageWindow);
    writeValue(ini, 1610, s.SmartCardName);
    writeSwitch(ini, 1612, s.Sound);
    writeSwitch(ini, 1613, s.ShowHelpWindow);
    writeValue(ini, 1614, QString::number(s.SortColumn));
    writeSwitch(ini, 1615, s.ReverseSort);
    // The help addresses go to the fixed "Support" section, not the resource-named one.
    ini.writeString(kSupport, kHelpEmail, s.HelpEmail);
    ini.writeString(kSupport, kHelpWeb, s.HelpWeb);
}

} // namespace kryzel
