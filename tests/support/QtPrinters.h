#pragma once

// How gtest prints Qt's strings and bytes in a failure: quoted, with what does not print
// escaped, lists in brackets (found by argument-dependent lookup). Every test source is
// compiled with this header included first: a source without it would print these
// types as raw containers, and the linker keeps one of the two printers for all.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QStringList &list, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
QT_END_NAMESPACE
