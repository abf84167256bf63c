#pragma once
// Finding the loaded object in the calculator's RAM image (one nibble per byte).

#include <QByteArray>

namespace objectsearch {

// The RAM that is searched: 0x80000 to 0xFFFFF.
inline constexpr int RamStart = 0x80000;
inline constexpr int RamNibbles = 0x80000;
// A shorter pattern matches too many places to say where the object is.
inline constexpr int MinPatternNibbles = 20;

// The object's nibbles without its last 100 (the part the calculator may
// change once it holds the object), when it has more than 100.
QByteArray searchPattern(const QByteArray& objectNibbles);
// Offset of the last occurrence of pattern in image; -1 when none or when the
// pattern is empty.
qsizetype lastOccurrence(const QByteArray& image, const QByteArray& pattern);

} // namespace objectsearch
