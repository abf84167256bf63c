#pragma once
// TMyList: the general list of the engine. It keeps pointers to items it does
// not own, remembers a read cursor for First/Next/Eof walks and tells an
// optional listener about every change. Lists that own their items (the symbol
// tables, the source map) free them explicitly with FreeAll or in their own
// destructor.

#include "Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

template <class T>
class TMyList {
public:
    TMyList() = default;
    TMyList(const TMyList&) = delete;
    TMyList& operator=(const TMyList&) = delete;
    virtual ~TMyList()
    {
        if (OnChange)
            OnChange(*this);
    }

    // Fired after Add, Remove, Extract and Clear, and once on destruction.
    std::function<void(TMyList&)> OnChange;

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    int Add(T* item)
    {
        items_.push_back(item);
        changed();
        return Count() - 1;
    }

    void First() { readCursor_ = 0; }
    // The cursor moves only past an item that was there, so a walk that ran
    // off the end still reads Eof.
    T* Next()
    {
        T* item = Get(readCursor_);
        ++readCursor_;
        return item;
    }
    bool Eof() const { return readCursor_ == Count(); }

    T* Get(int index) const
    {
        if (index < 0 || index >= Count())
            throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
        return items_[static_cast<size_t>(index)];
    }
    T* operator[](int index) const { return Get(index); }
    T* Last() const { return Get(Count() - 1); }

    // Removes the item at index without freeing it.
    T* Extract(int index)
    {
        T* item = Get(index);
        items_.erase(items_.begin() + index);
        changed();
        return item;
    }

    // Index the item had, -1 when it was not in the list.
    int Remove(T* item)
    {
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it == items_.end())
            return -1;
        int index = static_cast<int>(it - items_.begin());
        items_.erase(it);
        changed();
        return index;
    }

    // Empties the list; the items are not freed.
    virtual void Clear()
    {
        items_.clear();
        changed();
    }

    // Empties the list from its last item to its first, freeing each one.
    virtual void FreeAll()
    {
        while (!items_.empty()) {
            T* item = items_.back();
            items_.pop_back();
            delete item;
        }
        changed();
    }

    // Exchanges the items of two lists (a load builds new tables, then swaps
    // them in); both listeners hear of it.
    void SwapItems(TMyList& other)
    {
        items_.swap(other.items_);
        readCursor_ = 0;
        other.readCursor_ = 0;
        changed();
        other.changed();
    }

    // First index whose item name equals name exactly; -1 when none (linear).
    int IndexOfName(QByteArrayView name) const
    {
        for (int i = 0; i < Count(); ++i)
            if (GetItemName(items_[static_cast<size_t>(i)]) == name)
                return i;
        return -1;
    }

    virtual QByteArray GetItemName(const T* item) const { return {}; }

    typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T*>::const_iterator end() const { return items_.end(); }

protected:
    // Lists that keep derived data (indexes) drop it here.
    virtual void itemsChanged() {}

    void changed()
    {
        itemsChanged();
        if (OnChange)
            OnChange(*this);
    }

    std::vector<T*> items_;
    int readCursor_ = 0;
};
