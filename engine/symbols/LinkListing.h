#pragma once
// Reader of the linker's cross-reference listing (.lr): the head (module
// records, read by the source map) and one entry per symbol with its address
// and the places that refer to it. The text is bytes; nothing in it can make
// the reader fail, crash or loop: bad entries end the listing or become
// unresolved.

#include <QByteArray>

#include <memory>
#include <vector>

class TEntry;
class TEntryStore;

struct ParsedLinkListing {
    QByteArray head;                     // the text before the marker line
    std::shared_ptr<TEntryStore> store;  // owns the entries (never null)
    std::vector<TEntry*> entries;        // in listing order
};

// Port: the port of the listing's option (-1 for a relocatable link).
ParsedLinkListing ParseLinkListing(const QByteArray& text, int port);

// The line that separates the head from the entries.
inline constexpr char CrossReferenceMarker[] = "Corvid Cross Reference Listing";
