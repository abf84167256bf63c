#include "LinkListing.h"

#include "lrworking.h"
#include "Utils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Value of each byte as a hex digit of a listing (digits and upper-case
// A-F); -1 otherwise. A table: the loader looks at every digit of 100 000
// entries.
constexpr std::array<signed char, 256> ListingDigits = [] {
    std::array<signed char, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[static_cast<size_t>(c)] = static_cast<signed char>(
            c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
    return digits;
}();

int listingDigit(unsigned char c)
{
    return ListingDigits[c];
}

class ListingReader {
public:
    ListingReader(const QByteArray& text, int port, TEntryStore& store)
        : data_(reinterpret_cast<const unsigned char*>(text.constData())),
          length_(text.size()), port_(port), store_(store)
    {
    }

    // Next line start after the first line feed at or after `from` that is
    // followed by a character above blank (or, when formFeedEnds, by a form
    // feed); -1 when there is none.
    qsizetype nextLineStart(qsizetype from, bool formFeedEnds) const
    {
        for (qsizetype i = std::max<qsizetype>(from, 0); i + 1 < length_; ++i) {
            const void* lineFeed = std::memchr(data_ + i, '\n', static_cast<size_t>(length_ - 1 - i));
            if (!lineFeed)
                return -1;
            i = static_cast<const unsigned char*>(lineFeed) - data_;
            unsigned char next = data_[i + 1];
            if (!isBlank(next) || (formFeedEnds && next == '\f'))
                return i + 1;
        }
        return -1;
    }

    bool endsListing(qsizetype p) const
    {
        if (length_ - p - 1 < 10)
            return true;
        if (startsWith(p, "\fUnresolved"))
            return true;
        return startsWith(p, "/CLOAD");
    }

    // Reads the entries from the first entry line on.
    void readEntries(qsizetype p, std::vector<TEntry*>& entries) const
    {
        while (p >= 0 && !endsListing(p)) {
            qsizetype nameEnd = p;
            while (nameEnd < length_ && !isBlank(data_[nameEnd]))
                ++nameEnd;
            // '*' (unresolved) is rare: looked for only before the next '='.
            const qsizetype equals = find(nameEnd, '=', length_);
            const qsizetype separator = find(nameEnd, '*', equals);
            if (separator == length_)
                return;
            const qsizetype dash = find(separator, '-', length_);
            if (dash == length_)
                return;
            qsizetype next = nextLineStart(dash, true);
            if (next < 0)
                return; // an entry that would run to the end of the text is not made
            // The entry ends at the line feed before the next line start.
            entries.push_back(makeEntry(p, nameEnd, separator + 1, dash + 1, next - 1));
            p = next;
        }
    }

    TEntry* makeEntry(qsizetype lineStart, qsizetype nameEnd, qsizetype addrPos, qsizetype refPos,
                      qsizetype entryEnd) const
    {
        TEntry* entry = store_.NewEntry();
        qsizetype a = addrPos;
        while (a < entryEnd - 5 && data_[a] == ' ')
            ++a;
        qsizetype r = refPos;
        while (r < entryEnd && data_[r] == ' ')
            ++r;
        const bool addressFits = a + 5 <= entryEnd;
        const bool refsFit = r + 5 <= entryEnd;
        if (!addressFits && !refsFit) {
            entry->Name = store_.KeepName("*");
            entry->Address = 0;
            entry->Port = 0;
            return entry;
        }
        qsizetype nameLength = std::min<qsizetype>(nameEnd - lineStart, TEntry::MaxNameLength);
        entry->Name = store_.KeepName(QByteArrayView(data_ + lineStart, nameLength));
        entry->Port = port_;
        entry->Address = -1;
        if (addressFits && listingDigit(data_[a]) >= 0) {
            if (std::optional<qint32> value = readHexField(a))
                entry->Address = *value;
        }
        const quint32 portTag = static_cast<quint32>(port_) << 20;
        // References are five digits and a blank apart: one allocation for them all.
        entry->Refs.reserve(static_cast<size_t>(std::max<qsizetype>(0, (entryEnd - r + 1) / 6)));
        while (r + 5 <= entryEnd) {
            if (listingDigit(data_[r]) < 0) {
                // The indent of a continuation line, eight blanks at a time.
                r += r + 8 <= entryEnd && std::memcmp(data_ + r, "        ", 8) == 0 ? 8 : 1;
                continue;
            }
            if (std::optional<qint32> value = readHexField(r))
                entry->Refs.push_back(static_cast<qint32>((static_cast<quint32>(*value) & 0x3FFFF) + portTag));
            r += 5;
        }
        const bool special = entry->Name.startsWith('^') || entry->Name.startsWith('~');
        if (entry->Address != -1 && !special && port_ != -1 && entry->GetAddress() < 0x80000)
            entry->Address = static_cast<qint32>(portTag + (static_cast<quint32>(entry->Address) & 0x3FFFF));
        return entry;
    }

    // Five hex digits, and a sixth when one follows; nullopt when one of the
    // five is no hex digit.
    std::optional<qint32> readHexField(qsizetype at) const
    {
        quint32 value = 0;
        for (int i = 0; i < 5; ++i) {
            int digit = listingDigit(data_[at + i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<quint32>(digit);
        }
        if (at + 5 < length_) {
            int sixth = listingDigit(data_[at + 5]);
            if (sixth >= 0)
                value = value * 16 + static_cast<quint32>(sixth);
        }
        return static_cast<qint32>(value);
    }

private:
    bool startsWith(qsizetype p, const char* text) const
    {
        for (qsizetype i = 0; text[i] != 0; ++i)
            if (p + i >= length_ || data_[p + i] != static_cast<unsigned char>(text[i]))
                return false;
        return true;
    }

    // The first c at or after from and before limit; limit when there is none.
    qsizetype find(qsizetype from, char c, qsizetype limit) const
    {
        if (from >= limit)
            return limit;
        const void* found = std::memchr(data_ + from, c, static_cast<size_t>(limit - from));
        return found ? static_cast<const unsigned char*>(found) - data_ : limit;
    }

    const unsigned char* data_;
    qsizetype length_;
    int port_;
    TEntryStore& store_;
};

} // namespace

ParsedLinkListing ParseLinkListing(const QByteArray& text, int port)
{
    ParsedLinkListing result;
    result.store = std::make_shared<TEntryStore>();
    qsizetype marker = text.indexOf(CrossReferenceMarker);
    if (marker < 0) {
        result.head = text;
        return result;
    }
    result.head = text.left(marker);
    ListingReader reader(text, port, *result.store);
    qsizetype first = reader.nextLineStart(marker, false);
    if (first >= 0)
        reader.readEntries(first, result.entries);
    return result;
}
