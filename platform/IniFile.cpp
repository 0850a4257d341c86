#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    return t.mid(1, close - 1).trimmed();
}

bool isSectionLine(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.indexOf(QLatin1Char(']')) > 0;
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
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
    m_lines.clear();
    m_partial = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Something absurd (a mistaken device or a huge file) is read in part, and then
    // never saved: writing back what was read would cut the file short.
    constexpr qint64 limit = 16 * 1024 * 1024;
    const QByteArray data = file.read(limit);
    m_partial = !file.atEnd() || file.size() > limit;
    m_crlf = data.contains("\r\n");
    QString text = QString::fromUtf8(data);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_lines = text.split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    return true;
}

bool IniFile::save() const
{
    const QFileInfo info(m_path);
    if (m_partial || (info.exists() && !info.isWritable()))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // It may hold the zip password setting: the owner alone reads it, from the first byte.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString eol = m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QByteArray out;
    for (const QString &line : m_lines)
        out += (line + eol).toUtf8();
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (isSectionLine(m_lines[i])
            && sectionName(m_lines[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int headerLine) const
{
    int i = headerLine + 1;
    while (i < m_lines.size() && !isSectionLine(m_lines[i]))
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
        const QString &line = m_lines[i];
        if (isComment(line))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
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
        const QString &text = m_lines[line];
        value = text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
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
        m_lines[line] = m_lines[line].left(m_lines[line].indexOf(QLatin1Char('='))).trimmed()
                        + QLatin1Char('=') + clean;
        return;
    }
    int header = findSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(newLine);
        return;
    }
    // After the last non-blank line of the section's body.
    int insertAt = sectionEnd(header);
    while (insertAt > header + 1 && m_lines[insertAt - 1].trimmed().isEmpty())
        --insertAt;
    m_lines.insert(insertAt, newLine);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    const int line = findKey(section, key);
    if (line >= 0)
        m_lines.removeAt(line);
}

void IniFile::removeSection(const QString &section)
{
    const int header = findSection(section);
    if (header < 0)
        return;
    const int end = sectionEnd(header);
    for (int i = end - 1; i >= header; --i)
        m_lines.removeAt(i);
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList result;
    const int header = findSection(section);
    if (header < 0)
        return result;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QString &line = m_lines[i];
        const int eq = line.indexOf(QLatin1Char('='));
        if (!isComment(line) && eq > 0)
            result.append(line.left(eq).trimmed());
    }
    return result;
}

} // namespace kryzel
