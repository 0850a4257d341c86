#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kryzel {

// The program's own folder (read-only assets: Help/, Tutorial/), ending in "/".
QString programFolder();

// Where everything the program writes lives: $KRYZEL_HOME, else
// $XDG_DATA_HOME/Kryzel (~/.local/share/Kryzel). Created 0700; ends in "/".
QString userFolder();

// The folder the shredder keeps empty: the user folder's "Shredder/" (made 0700 with
// the user folder). Ends in "/".
QString shredderFolder();

// The private temporary folder ${TMPDIR:-/tmp}/kryzel-<uid>, created 0700 and checked
// to be a real folder owned by this user. Ends in "/". Empty when it cannot be used.
QString tempFolder();

// Creates a new empty file "KryXXXXXX.tmp" (mode 0600) in the temporary folder and
// returns its path; empty on failure.
QString makeTempFile();

// Creates a new private folder "KryXXXXXX" (mode 0700) in the temporary folder and
// returns its path, ending in "/"; empty on failure.
QString makeTempSubfolder();

// The user's runtime folder for the instance lock and socket ($XDG_RUNTIME_DIR when it
// is usable, else the private temporary folder). Ends in "/".
QString runtimeFolder();

// Makes an absolute, cleaned path (canonical where the file exists) for comparing two
// paths that may name one file. Letter case is kept.
QString comparablePath(const QString &path);

// Creates a folder with mode 0700 when missing; true when it exists as a folder after.
bool ensurePrivateFolder(const QString &path);

// Command-line arguments as paths. An argument that is not valid UTF-8 cannot name its
// file through a QString: it goes to notText, as it was given.
QStringList argumentPaths(int argc, const char *const *argv, QList<QByteArray> *notText);

// A file name's bytes for showing: valid UTF-8 as it is, any other byte as \xNN.
QString describeNameBytes(const QByteArray &bytes);

} // namespace kryzel
