#pragma once

#include <QString>

namespace kryzel {

// The printable form in which a container travels through the clipboard:
//     "Kryzel - include this line" CR LF
//     data lines: a length character, then four characters for every three bytes
//                 (classic uuencode, value 0 written as a back-quote), CR LF;
//                 45 bytes a line, the last line 1 to 45
//     "`" CR LF
//     "Kryzel - include this line" CR LF

// Writes the form of the file sourcePath into targetPath, replacing it; true on success.
// Reports 1178 when a file cannot be opened, written or read, and then returns false.
[[nodiscard]] bool UUEncodeFile(const QString &sourcePath, const QString &targetPath);

// Finds the first form in the text file sourcePath and writes its bytes into targetPath,
// replacing it; true on success. Lines before the marker line are skipped; the data ends
// at a line of length 0; the closing line only has to begin with "Kry". Lines may end in
// CR LF, LF alone or CR CR LF; marker lines may carry trailing blanks; a quote prefix of
// '>' and spaces in front of the opening marker must stand in front of every line of the
// form and is taken away. Every length is untrusted: a data line shorter than its length
// character calls for (a wrapped or cut text) ends the decoding as a failure, so the
// output never outgrows the text. A text without the form, damaged or cut short, fails
// silently (false) and the target keeps the bytes decoded so far. Data lines past the
// size that the container's header in the first bytes declares are damage: none of them
// is written, and 1196 is reported (false). Reports 1181 when a file cannot be opened,
// read or written (false).
[[nodiscard]] bool UUDecodeFile(const QString &sourcePath, const QString &targetPath);

} // namespace kryzel
