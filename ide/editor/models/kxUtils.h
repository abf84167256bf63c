#pragma once
// TSpeedStringList: a list of named items with a fast exact lookup by name.
// Items are spread over 127 buckets (1..127) by a 16-bit CRC of their name;
// names are bytes and every comparison is case-sensitive. The list owns its
// items; an item freed while it belongs to a list first leaves it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSpeedStringList;

class TSpeedListObject {
public:
    explicit TSpeedListObject(std::string name) : Name(std::move(name)) {}
    virtual ~TSpeedListObject();
    TSpeedListObject(const TSpeedListObject&) = delete;
    TSpeedListObject& operator=(const TSpeedListObject&) = delete;

    const std::string Name;
    TSpeedStringList* List = nullptr;
};

// The CRC-16 of the Kermit protocol (reflected 0x8408, start 0, no final
// inversion), a nibble at a time.
uint16_t SpeedHash(std::string_view name);
// Hash mod 127 + 1: 1..127.
inline int SpeedBucket(std::string_view name)
{
    return SpeedHash(name) % 127 + 1;
}

class TSpeedStringList {
public:
    static constexpr int BucketCount = 128;

    TSpeedStringList() = default;
    ~TSpeedStringList();
    TSpeedStringList(const TSpeedStringList&) = delete;
    TSpeedStringList& operator=(const TSpeedStringList&) = delete;

    // Adds a new item (a name may stand more than once) and returns it.
    TSpeedListObject* AddObj(std::string_view name);
    // Adds an item made elsewhere; the list owns it from now on.
    void Add(TSpeedListObject* item) { add(item); }
    // The first item of the name's bucket with exactly that name, or nullptr.
    TSpeedListObject* Find(std::string_view name) const;
    // The same with the bucket already known (one hash for several lists).
    TSpeedListObject* FindInBucket(std::string_view name, int bucket) const
    {
        // The highlighter looks every word up in up to ten lists, most of them empty.
        for (int i = 0; i < count_[bucket]; ++i) {
            TSpeedListObject* item = items_[bucket][static_cast<size_t>(i)];
            if (item->Name == name)
                return item;
        }
        return nullptr;
    }
    // The first item, in bucket order, whose name begins with prefix, or nullptr.
    TSpeedListObject* FindPrefix(std::string_view prefix) const;
    // All names in bucket order, each followed by CR LF.
    std::string GetText() const;
    // Replaces the items with one per line of text (CR LF, CR or LF end a line).
    void SetText(std::string_view text);
    // Frees every item.
    void Clear();

    int Count() const { return start_[BucketCount - 1] + count_[BucketCount - 1]; }
    // Where bucket b's items begin over the whole list, and how many it holds.
    int StartOf(int bucket) const { return start_[bucket]; }
    int CountOf(int bucket) const { return count_[bucket]; }
    int CapacityOf(int bucket) const { return capacity_[bucket]; }
    TSpeedListObject* ItemOf(int bucket, int position) const { return items_[bucket][position]; }

private:
    friend class TSpeedListObject;
    void add(TSpeedListObject* item);
    void remove(TSpeedListObject* item);

    int start_[BucketCount] = {};
    int count_[BucketCount] = {};
    std::vector<TSpeedListObject*> items_[BucketCount];
    int capacity_[BucketCount] = {};
};
