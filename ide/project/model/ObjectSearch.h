#pragma once
// Finding the loaded object in the calculator's RAM image (one nibble per byte).

#include <QByteArray>

namespace objectsearch {

// The RAM that is searched: 0x80000 to 0xFFFFF.
inline constexpr int RamStart = 0x80000;
inline constexpr int RamNibbles = 0x80000;
// A shorter pattern matches too many places to say where the object is.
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

} // namespace objectsearch
