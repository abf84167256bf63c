#pragma once
// Many short strings cut from one allocation. Each string handed out is an
// ordinary QString to whoever holds it (copied, shared and changed as usual:
// a change copies it out first while others still share the block), but all
// of them live in one block, which goes when the last of them goes. For lists
// of many short rows, where an allocation per row costs more than building it.
// A string kept long keeps the whole block alive: meant for rows that come
// and go together.

#include <QString>

class TStringBlock {
public:
    // Room for this many characters in all, each string taking its length and
    // one more (its terminating zero), and for this many strings: the block's
    // references for them are taken at once.
    TStringBlock(qsizetype characters, int strings);
    ~TStringBlock();
    TStringBlock(const TStringBlock&) = delete;
    TStringBlock& operator=(const TStringBlock&) = delete;

    // A string written in place, with no text to convert first:
    // write(char16_t* out) writes at most room characters to out and returns
    // how many of them make the string. In the block while it has that much
    // room left, else in a string of its own.
    template <typename Writer>
    QString Written(qsizetype room, Writer&& write)
    {
        if (char16_t* const at = Room(room))
            return Take(at, write(at));
        QString own(room, Qt::Uninitialized);
        own.resize(write(reinterpret_cast<char16_t*>(own.data())));
        return own;
    }

private:
    // Where the next string goes when it may take room characters (its zero
    // aside); null when the block has not that much left. Written through the
    // block's data pointer: the block's own data() would copy it out once the
    // strings share it.
    char16_t* Room(qsizetype room)
    {
        return used_ + room + 1 <= block_.size() ? block_.data_ptr().data() + used_ : nullptr;
    }
    // The size characters written at start, which Room gave, as a string.
    // Inline: rows are taken by the hundred in a loop.
    QString Take(char16_t* start, qsizetype size)
    {
        start[size] = 0;   // every QString's text ends in a zero
        used_ += size + 1;
        if (spareReferences_ > 0) {
            --spareReferences_;
            return QString(QString::DataPointer(block_.data_ptr().d_ptr(), start, size));
        }
        QString row = block_;   // a reference of its own to the block
        row.data_ptr().setBegin(start);
        row.data_ptr().size = size;
        return row;
    }

    QString block_;   // never read as a whole: its characters are the strings'
    qsizetype used_ = 0;
    int spareReferences_ = 0;
};
