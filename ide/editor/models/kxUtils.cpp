/*
 * Keeps named items in hash buckets and finds them by exact name or by prefix. A name's CRC picks
 * the bucket; add and remove keep count_ in step with start_, the running total of the items in
 * the buckets before. Ownership runs through the item's destructor: deleting an item makes it call
 * remove on its list, and Clear relies on this to empty the buckets. SetText turns lines of text
 * into items and GetText does the reverse.
 */
#include "kxUtils.h"

#include <algorithm>
#include <array>

TSpeedListObject::~TSpeedListObject()
{
    if (List)
        List->remove(this);
}

namespace {

// The two nibble steps h := (h shr 4) xor (((h xor n) and 15) * $1081) of a
// byte, done at once: the byte-wise table of the same CRC.
constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Byte 1 gives 0x1081 after the first step and 0x0108 xor 0x1081 = 0x1189 after the
        // second.
        unsigned h = byte;
        h = (h >> 4) ^ ((h & 15u) * 0x1081u);
        h = (h >> 4) ^ ((h & 15u) * 0x1081u);
        table[byte] = static_cast<uint16_t>(h);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

} // namespace

uint16_t SpeedHash(std::string_view name)
{
    unsigned h = 0;
    for (const char ch : name)
        h = (h >> 8) ^ kCrcTable[(h ^ static_cast<unsigned char>(ch)) & 0xFFu];
    return static_cast<uint16_t>(h);
}

TSpeedStringList::~TSpeedStringList()
{
    Clear();
}

TSpeedListObject* TSpeedStringList::AddObj(std::string_view name)
{
    auto* item = new TSpeedListObject(std::string(name));
    add(item);
    return item;
}

void TSpeedStringList::add(TSpeedListObject* item)
{
    const int b = SpeedBucket(item->Name);
    // Capacity grows 0, 1, 3, 7, 15; count_, not the vector's size, says how many slots hold
    // items.
    if (count_[b] == capacity_[b]) {
        capacity_[b] = 2 * capacity_[b] + 1;
        items_[b].resize(static_cast<size_t>(capacity_[b]));
    }
    items_[b][static_cast<size_t>(count_[b])] = item;
    ++count_[b];
    for (int k = b + 1; k < BucketCount; ++k)
        ++start_[k];
    item->List = this;
}

void TSpeedStringList::remove(TSpeedListObject* item)
{
    const int b = SpeedBucket(item->Name);
    auto& bucket = items_[b];
    const auto end = bucket.begin() + count_[b];
    const auto found = std::find(bucket.begin(), end, item);
    if (found == end)
        return;
    // Closing the gap keeps the order of the rest, so among equal names Find still returns the one
    // added first.
    std::move(found + 1, end, found);
    --count_[b];
    bucket[static_cast<size_t>(count_[b])] = nullptr;
    for (int k = b + 1; k < BucketCount; ++k)
        --start_[k];
    item->List = nullptr;
}

TSpeedListObject* TSpeedStringList::Find(std::string_view name) const
{
    return FindInBucket(name, SpeedBucket(name));
}

TSpeedListObject* TSpeedStringList::FindPrefix(std::string_view prefix) const
{
    // A prefix's hash says nothing about the bucket of the full name, so the buckets are walked in
    // turn; an empty prefix matches the first item.
    for (int b = 0; b < BucketCount; ++b)
        for (int i = 0; i < count_[b]; ++i) {
            TSpeedListObject* item = items_[b][static_cast<size_t>(i)];
            if (std::string_view(item->Name).substr(0, prefix.size()) == prefix)
                return item;
        }
    return nullptr;
}

std::string TSpeedStringList::GetText() const
{
    std::string text;
    for (int b = 0; b < BucketCount; ++b)
        for (int i = 0; i < count_[b]; ++i) {
            text += items_[b][static_cast<size_t>(i)]->Name;
            text += "\r\n";
        }
    return text;
}

void TSpeedStringList::SetText(std::string_view text)
{
    // The old items go first, so text must not view the name of one of them.
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        // An empty line becomes an item with an empty name, but a line end that closes the text
        // adds none: "A", CR LF, CR LF, "B", CR LF gives A, an empty name and B.
        AddObj(text.substr(pos, end - pos));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            end += 2;
        else if (end < text.size())
            end += 1;
        pos = end;
    }
}

void TSpeedStringList::Clear()
{
    // Each item leaves the list as it is freed; the last of a bucket goes first
    // so that nothing has to move.
    for (int b = 0; b < BucketCount; ++b)
        while (count_[b] > 0)
            delete items_[b][static_cast<size_t>(count_[b] - 1)];
    for (int b = 0; b < BucketCount; ++b) {
        start_[b] = 0;
        count_[b] = 0;
        capacity_[b] = 0;
        items_[b].clear();
        items_[b].shrink_to_fit();
    }
}
