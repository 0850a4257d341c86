#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kryzel {

// A profile (INI) file with the semantics the program relies on: section and key
// names match without regard to letter case, integers are the decimal number a value
// begins with, every line the program does not touch (comments, other sections,
// odd lines) is kept byte for byte, and saving replaces the file atomically. A line
// that is not valid UTF-8 reads as Windows-1252.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // Reads the file. A missing or unreadable file gives an empty profile (false).
    bool load();

    // Writes the file through a temporary file renamed over it. False when the
    // folder or an existing read-only file cannot be written, or the file was too large
    // to read whole; the old file stays.
    [[nodiscard]] bool save() const;

    bool hasKey(const QString &section, const QString &key) const;

    // The value with surrounding blanks (and one pair of surrounding quotes) removed,
    // cut to maxLength characters; defaultValue when the key or section is missing.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue, int maxLength = -1) const;

    // The signed decimal number the value begins with; 0 when it begins with none;
    // defaultValue when the key or section is missing.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;

    // Replaces the value in place (the line keeps its position) or appends the key to
    // its section, creating the section at the end when it is missing.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    QStringList keys(const QString &section) const;

private:
    int findSection(const QString &section) const;       // line index of "[section]" or -1
    int sectionEnd(int headerLine) const;                // first line after its body
    int findKey(const QString &section, const QString &key) const;

    // One line of the file: its text, and the bytes it was read from (with any CR)
    // while the program has not changed it.
    struct Line
    {
        QString text;
        QByteArray raw;
        bool original = false;
    };
    void setLine(int index, const QString &text);
    void insertLine(int index, const QString &text);

    QString m_path;
    std::vector<Line> m_lines;
    bool m_crlf = false;
    bool m_finalEol = true;
    bool m_partial = false;
};

// Parses like the profile-integer call: optional blanks, an optional sign, digits.
int leadingInteger(const QString &text);

} // namespace kryzel
