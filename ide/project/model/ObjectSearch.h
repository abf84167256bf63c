#pragma once
// Finding the loaded object in the calculator's RAM image (one nibble per byte).

#include <QByteArray>

namespace objectsearch {

// The RAM that is searched: 0x80000 to 0xFFFFF.
inline constexpr int RamStart = 0x80000;
inline constexpr int RamNibbles = 0x80000;
// A shorter pattern may match other places than the object: it says where
// the object is only when it occurs once.
inline constexpr int MinPatternNibbles = 20;
// The object's tail that the calculator may change once it holds the object.
inline constexpr int ChangeableTailNibbles = 100;

// The object's nibbles without the changeable tail, but never fewer than a
// sure search needs (MinPatternNibbles) while the object has them: a program
// of 101 to 119 nibbles keeps its first 20, one of 100 or fewer is searched
// whole.
QByteArray searchPattern(const QByteArray& objectNibbles);
// Offset of the last occurrence of pattern in image; -1 when none or when the
// pattern is empty.
qsizetype lastOccurrence(const QByteArray& image, const QByteArray& pattern);

// Where the object whose pattern this is lies in image: the last occurrence.
// A pattern shorter than MinPatternNibbles (a whole object that small) says
// where the object is only when it occurs once.
inline constexpr qsizetype NotFound = -1;
inline constexpr qsizetype Ambiguous = -2;
qsizetype objectPlace(const QByteArray& image, const QByteArray& pattern);

} // namespace objectsearch
