#include "ObjectSearch.h"

namespace objectsearch {

QByteArray searchPattern(const QByteArray& objectNibbles)
{
    return objectNibbles.size() > 100 ? objectNibbles.left(objectNibbles.size() - 100) : objectNibbles;
}

qsizetype lastOccurrence(const QByteArray& image, const QByteArray& pattern)
{
    if (pattern.isEmpty())
        return -1;
    return image.lastIndexOf(pattern);
}

} // namespace objectsearch
