#include "StringBlock.h"

// Each string is a QString whose data pointer holds a reference to the block,
// a start inside it and a size. Qt 6 strings take that shape themselves after
// text is removed from their front, so every QString operation handles them;
// what Qt also relies on, a zero after the last character, is written here.

TStringBlock::TStringBlock(qsizetype characters, int strings)
    : block_(characters > 0 ? characters : 0, Qt::Uninitialized)
{
    // One atomic step for all the strings instead of one each.
    if (block_.data_ptr().isMutable() && strings > 0) {
        block_.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(strings);
        spareReferences_ = strings;
    }
}

TStringBlock::~TStringBlock()
{
    // The block's own reference still holds it: this never frees it.
    if (spareReferences_ > 0)
        block_.data_ptr().d_ptr()->ref_.fetchAndSubRelease(spareReferences_);
}
