#include "StringBlock.h"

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

QString TStringBlock::Latin1(std::string_view text)
{
    const auto size = static_cast<qsizetype>(text.size());
    if (size == 0 || used_ + size + 1 > block_.size())
        return QString::fromLatin1(text.data(), size);
    // Written through the block's data pointer: the block's own data() would
    // copy it out once the strings share it.
    char16_t* const start = block_.data_ptr().data() + used_;
    char16_t* out = start;
    for (const char c : text)
        *out++ = static_cast<unsigned char>(c);
    *out = 0;   // every QString's text ends in a zero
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
