/*
 * Edits an INI file one line at a time while keeping everything else as it was. load() splits the
 * file into lines, each holding its original bytes and decoded text. The find, read and write
 * methods look up sections and keys by that text, ignoring letter case and taking the first match.
 * save() writes unchanged lines back byte for byte and changed ones as UTF-8 with the file's line
 * ending, and it refuses a file that was only read in part. Indexes are positions in m_lines, so
 * any insert or erase shifts the lines after it.
 */
#include "platform/IniFile.h"

#include "platform/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <climits>

namespace kryzel {
namespace {

QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return QString();
    // "[ Main ] x" gives "Main"; the text after "]" is ignored.
    return t.mid(1, close - 1).trimmed();
}

bool isSectionLine(const QString &line)
{
    const QString t = line.trimmed();
    // Because the line starts with "[" at position 0, any "]" that is found is past it.
    return t.startsWith(QLatin1Char('[')) && t.indexOf(QLatin1Char(']')) > 0;
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// A line's text: UTF-8 where it is valid, else Windows-1252 (files of older versions).
QString decodeLine(const QByteArray &bytes)
{
    // A stateless decoder judges each line on its own; one invalid byte sends the whole line to
    // Windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fromCp1252(bytes);
    return text;
}

} // namespace

int leadingInteger(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        // The value is capped at INT_MAX + 1 as digits build up, so a long run of digits cannot
        // overflow. That one extra unit lets "-2147483648" reach INT_MIN exactly, while
        // "99999999999" ends as INT_MAX. "  -12abc" gives -12, and text with no digits gives 0.
        value = value * 10 + (text[i].unicode() - '0');
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
        ++i;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return int(value);
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

bool IniFile::load()
{
    // State is reset before the open, so a failed load leaves an empty file that is not partial.
    m_lines.clear();
    m_partial = false;
    m_crlf = false;
    m_finalEol = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Something absurd (a mistaken device or a huge file) is read in part, and then
    // never saved: writing back what was read would cut the file short.
    constexpr qint64 limit = 16 * 1024 * 1024;
    const QByteArray data = file.read(limit);
    m_partial = !file.atEnd() || file.size() > limit;
    // One CRLF anywhere makes every changed line be written with CRLF.
    m_crlf = data.contains("\r\n");
    m_finalEol = data.isEmpty() || data.endsWith('\n');
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        Line line;
        // raw keeps a trailing "\r" so that the line goes back unchanged, while text drops it. A
        // final "\n" creates no empty last line, since start then equals the data's size.
        line.raw = data.mid(start, end - start);
        line.original = true;
        line.text = decodeLine(line.raw.endsWith('\r') ? line.raw.chopped(1) : line.raw);
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

bool IniFile::save() const
{
    const QFileInfo info(m_path);
    // An existing file that is read-only is left alone rather than replaced by the rename that
    // QSaveFile does.
    if (m_partial || (info.exists() && !info.isWritable()))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // It may hold the zip password setting: the owner alone reads it, from the first byte.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray eol = m_crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        // Lines the program did not change go back as the bytes they were.
        if (line.original) {
            out += line.raw;
            // Only the last original line may lack its "\n", and only when the file lacked one
            // when it was read; changed lines always end with eol.
            if (i + 1 < m_lines.size() || m_finalEol)
                out += '\n';
        } else {
            out += line.text.toUtf8() + eol;
        }
    }
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void IniFile::setLine(int index, const QString &text)
{
    Line &line = m_lines[size_t(index)];
    // Setting the same text keeps the line as original, so its bytes stay as they were.
    if (line.text == text)
        return;
    line.text = text;
    line.raw.clear();
    line.original = false;
}

void IniFile::insertLine(int index, const QString &text)
{
    Line line;
    line.text = text;
    // The new line is never original, so save() encodes it from its text; an index equal to the
    // size appends.
    m_lines.insert(m_lines.begin() + index, std::move(line));
}

int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (isSectionLine(m_lines[size_t(i)].text)
            && sectionName(m_lines[size_t(i)].text).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int headerLine) const
{
    int i = headerLine + 1;
    // A section's body runs up to the next section header or the end of the file, blank lines and
    // comments included.
    while (i < int(m_lines.size()) && !isSectionLine(m_lines[size_t(i)].text))
        ++i;
    return i;
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    const int header = findSection(section);
    if (header < 0)
        return -1;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QString &line = m_lines[size_t(i)].text;
        if (isComment(line))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The key is the trimmed text before the first "="; comment lines and lines without "="
        // are skipped, and the first match in the section wins.
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue, int maxLength) const
{
    const int line = findKey(section, key);
    QString value = defaultValue;
    if (line >= 0) {
        const QString &text = m_lines[size_t(line)].text;
        value = text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
        // One pair of matching quotes around the value is removed: "abc" in double or single
        // quotes gives abc. The maxLength cut below also applies to the default.
        if (value.size() >= 2
            && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
    }
    if (maxLength >= 0 && value.size() > maxLength)
        value.truncate(maxLength);
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    if (findKey(section, key) < 0)
        return defaultValue;
    // A present key with a non-numeric or empty value gives 0, not the default; "12px" gives 12.
    return leadingInteger(readString(section, key, QString()));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A value is one line: line breaks would make new keys.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString newLine = key + QLatin1Char('=') + clean;
    const int line = findKey(section, key);
    if (line >= 0) {
        // An unchanged value keeps its line as it was, bytes and blanks alike.
        const QString &text = m_lines[size_t(line)].text;
        const int eq = int(text.indexOf(QLatin1Char('=')));
        // The key keeps its spelling from the file, such as its letter case; only the trimmed
        // value is compared.
        if (text.mid(eq + 1).trimmed() != clean)
            setLine(line, text.left(eq).trimmed() + QLatin1Char('=') + clean);
        return;
    }
    int header = findSection(section);
    if (header < 0) {
        // A new section goes at the end, after a blank line unless the file already ends with one.
        if (!m_lines.empty() && !m_lines.back().text.trimmed().isEmpty())
            insertLine(int(m_lines.size()), QString());
        insertLine(int(m_lines.size()), QLatin1Char('[') + section + QLatin1Char(']'));
        insertLine(int(m_lines.size()), newLine);
        return;
    }
    // After the last non-blank line of the section's body.
    int insertAt = sectionEnd(header);
    // If a section has its header at 3, keys at 4 and 5, a blank at 6 and the next header at 7,
    // sectionEnd gives 7, the loop steps back to 6, and the key goes in at 6, before the blank
    // line.
    while (insertAt > header + 1 && m_lines[size_t(insertAt - 1)].text.trimmed().isEmpty())
        --insertAt;
    insertLine(insertAt, newLine);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    const int line = findKey(section, key);
    // Only the first matching line is removed; a duplicate key later in the section stays.
    if (line >= 0)
        m_lines.erase(m_lines.begin() + line);
}

void IniFile::removeSection(const QString &section)
{
    const int header = findSection(section);
    if (header < 0)
        return;
    // Removes the header and its body up to the next header; only the first section with that name
    // is removed.
    m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList result;
    const int header = findSection(section);
    if (header < 0)
        return result;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QString &line = m_lines[size_t(i)].text;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // eq > 0 leaves out lines that start with "="; duplicate keys are listed once for each
        // line they appear on.
        if (!isComment(line) && eq > 0)
            result.append(line.left(eq).trimmed());
    }
    return result;
}

} // namespace kryzel
