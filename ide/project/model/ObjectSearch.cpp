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

} // namespace objectsearch
