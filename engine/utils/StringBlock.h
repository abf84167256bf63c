#pragma once
// Many short strings cut from one allocation. Each string handed out is an
// ordinary QString to whoever holds it (copied, shared and changed as usual:
// a change copies it out first while others still share the block), but all
// of them live in one block, which goes when the last of them goes. For lists
// of many short rows, where an allocation per row costs more than building it.
// A string kept long keeps the whole block alive: meant for rows that come
// and go together.

#include <QString>

#include <string_view>

class TStringBlock {
public:
    // Room for this many characters in all, each string taking its length and
    // one more (its terminating zero), and for this many strings: the block's
    // references for them are taken at once.
    TStringBlock(qsizetype characters, int strings);
    ~TStringBlock();
    TStringBlock(const TStringBlock&) = delete;
    TStringBlock& operator=(const TStringBlock&) = delete;

    // The Latin-1 text as a string in the block; one of its own once the block
    // is full.
    QString Latin1(std::string_view text);

private:
    QString block_;   // never read as a whole: its characters are the strings'
    qsizetype used_ = 0;
    int spareReferences_ = 0;
};
