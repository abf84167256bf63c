/*
 * Locates an object in a memory image by searching for its unchanging front part, with special
 * results for no match and for an uncertain one.
 */
#include "ObjectSearch.h"

#include <algorithm>

namespace objectsearch {

QByteArray searchPattern(const QByteArray& objectNibbles)
{
    const qsizetype size = objectNibbles.size();
    if (size <= ChangeableTailNibbles)
        return objectNibbles;
    return objectNibbles.left(std::max<qsizetype>(size - ChangeableTailNibbles, MinPatternNibbles));
}

qsizetype lastOccurrence(const QByteArray& image, const QByteArray& pattern)
{
    if (pattern.isEmpty())
        return -1;
    return image.lastIndexOf(pattern);
}

qsizetype objectPlace(const QByteArray& image, const QByteArray& pattern)
{
    const qsizetype last = lastOccurrence(image, pattern);
    if (last < 0)
        return NotFound;
    // First and last occurrence coincide only when there is a single match; longer patterns skip
    // this test.
    if (pattern.size() < MinPatternNibbles && image.indexOf(pattern) != last)
        return Ambiguous;
    return last;
}

} // namespace objectsearch
