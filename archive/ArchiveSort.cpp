/*
 * Orders the archive list's rows for one column. Names compare by code point, time stamps by their
 * parsed date, sizes and Saved by the decimal number they start with. A value that cannot be read
 * makes the pair compare equal and raises the caller's failed flag. SortArchiveItems runs a stable
 * sort with this comparison, so rows that compare equal, including unreadable ones, keep their
 * order, and it returns false if any comparison failed.
 */
#include "archive/ArchiveSort.h"

#include "platform/Settings.h"

#include <QDate>

#include <algorithm>
#include <limits>
#include <optional>

namespace kryzel {
namespace {

// The usual reading of decimal text: leading white space, an optional sign, then the
// digits up to the first other character. Nothing when there is no digit or the value
// does not fit.
std::optional<qint64> leadingNumber(const QString &text, qint64 low, qint64 high)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only spaces and tabs count as leading white space.
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype start = i;
    // Read as the magnitude of an unsigned 64-bit number so that INT64_MIN fits.
    quint64 magnitude = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        const unsigned digit = unsigned(text[i].unicode() - '0');
        // Stops before magnitude * 10 + digit would pass 2^64 - 1.
        if (magnitude > (~quint64(0) - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
        ++i;
    }
    if (i == start)
        return std::nullopt;
    if (negative) {
        // This is the magnitude of low, worked out without overflow: for INT64_MIN, -(low + 1) is
        // INT64_MAX, and adding 1 gives 2^63.
        if (magnitude > quint64(-(low + 1)) + 1)
            return std::nullopt;
        // Negates magnitude - 1 and then subtracts 1, so 2^63 becomes INT64_MIN without
        // overflowing.
        return magnitude == 0 ? 0 : -qint64(magnitude - 1) - 1;
    }
    if (magnitude > quint64(high))
        return std::nullopt;
    return qint64(magnitude);
}

// A two-character field of a time stamp, read as a decimal integer.
std::optional<int> stampField(const QString &stamp, qsizetype at)
{
    if (stamp.size() < at + 2)
        return std::nullopt;
    // The fields are read at places 0, 3 and 6. The characters between them are not checked.
    const QChar a = stamp[at], b = stamp[at + 1];
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return std::nullopt;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

std::optional<QDate> stampDate(const QString &stamp)
{
    const auto month = stampField(stamp, 0);
    const auto day = stampField(stamp, 3);
    const auto year = stampField(stamp, 6);
    if (!month || !day || !year)
        return std::nullopt;
    // Two-digit years 79 and below give 2079 and earlier; 80 and above give 1980 and later.
    const int fullYear = *year >= 80 ? 1900 + *year : 2000 + *year;
    const QDate date(fullYear, *month, *day);
    // A date such as month 13 or February 30 is invalid and counts as unreadable.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The next code point of a text, surrogate pairs joined.
char32_t codePoint(const QString &text, qsizetype &i)
{
    const QChar c = text[i++];
    // A surrogate without its pair is returned as a single code unit.
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

// The order of the two texts' UTF-8 bytes, which is the order of their code points.
int byteOrder(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = codePoint(a, i);
        const char32_t y = codePoint(b, j);
        // Code point order matches UTF-8 byte order. Raw UTF-16 unit order does not: it puts
        // U+E000 to U+FFFF after supplementary characters.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter text goes first.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareArchiveItems(const ArchiveItem *item1, const ArchiveItem *item2, int column, bool *failed)
{
    if (!item1 || !item2 || column < 0 || column > 4)
        return 0;
    int result = 0;
    switch (column) {
    case 0:
        result = byteOrder(item1->Name, item2->Name);
        break;
    case 1: {
        const auto a = stampDate(item1->TimeStamp);
        const auto b = stampDate(item2->TimeStamp);
        if (!a || !b) {
            if (failed)
                *failed = true;
            return 0;
        }
        result = order(*a, *b);
        break;
    }
    case 2:
    case 3: {
        const QString &s1 = column == 2 ? item1->Uncompressed : item1->Compressed;
        const QString &s2 = column == 2 ? item2->Uncompressed : item2->Compressed;
        const auto a = leadingNumber(s1, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        const auto b = leadingNumber(s2, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        if (!a || !b) {
            if (failed)
                *failed = true;
            return 0;
        }
        // Casting to unsigned makes a negative size such as -1 sort after every positive one.
        result = order(quint64(*a), quint64(*b));
        break;
    }
    case 4: {
        if (!item1->HasSaved || !item2->HasSaved) {
            if (failed)
                *failed = true;
            return 0;
        }
        const auto a = leadingNumber(item1->Saved, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        const auto b = leadingNumber(item2->Saved, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        if (!a || !b) {
            if (failed)
                *failed = true;
            return 0;
        }
        // The value goes through qint32 first, so -5 becomes 4294967291 and sorts after 100.
        result = order(quint32(qint32(*a)), quint32(qint32(*b)));
        break;
    }
    }
    // The ReverseSort setting is read on every comparison.
    return settings().ReverseSort ? -result : result;
}

bool SortArchiveItems(std::vector<ArchiveItem> &rows, int column)
{
    bool failed = false;
    std::stable_sort(rows.begin(), rows.end(), [&](const ArchiveItem &a, const ArchiveItem &b) {
        // The failed flag is caught by reference across all comparisons of the sort.
        return CompareArchiveItems(&a, &b, column, &failed) < 0;
    });
    return !failed;
}

} // namespace kryzel
