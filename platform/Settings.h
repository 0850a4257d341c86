#pragma once

#include <QString>

#include <atomic>

namespace kryzel {

class IniFile;

// The fifteen settings of section "State". Passes is read by the shredder thread
// while the user-interface thread may change it, so it is atomic.
QString defaultZipPassword();

// The support addresses of the Help menu's "eMail us..." and "Web site...": section
// "Support" of the settings file, keys "HelpEmail" and "HelpWeb".
QString defaultHelpEmail();
QString defaultHelpWeb();

struct Settings
{
    bool Hints = true;
    bool Tray = true;
    bool Tempest = false;
    bool Details = true;
    bool DeleteAfterUse = false;
    bool International = true;
    bool Shredder = false;
    std::atomic<int> Passes{2};
    bool Beep = true;
    bool MessageWindow = true;
    QString SmartCardName = QStringLiteral(".");
    bool Sound = true;
    bool ShowHelpWindow = true;
    int SortColumn = 0;
    bool ReverseSort = false;

    // Not one of the fifteen: the password that protects every entry inside an
    // encrypted archive's working zip. Read from the file when present, never written.
    QString ZipPassword = defaultZipPassword();

    // Not among the fifteen either: section "Support", read at start, written at exit.
    QString HelpEmail = defaultHelpEmail();
    QString HelpWeb = defaultHelpWeb();

    Settings() = default;
    Settings(const Settings &other) { *this = other; }
    Settings &operator=(const Settings &other);
};

// The settings the whole program reads (the main window's, in the program).
Settings &settings();

// Reads section "State" in the program's order: a missing file, section or key gives
// the default; International is not read but set on; Passes and SortColumn are kept
// as they are, in range or not; SmartCardName is cut to 259 characters.
void readSettings(const IniFile &ini, Settings &out);

// Writes the fifteen keys into section "State" in the program's order, and the two
// support addresses into section "Support".
void writeSettings(IniFile &ini, const Settings &in);

} // namespace kryzel
