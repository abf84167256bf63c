#include "StringBlock.h"

// Each string is a QString whose data pointer holds a reference to the block,
// a start inside it and a size. Qt 6 strings take that shape themselves after
// text is removed from their front, so every QString operation handles them;
// what Qt also relies on, a zero after the last character, is written here.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Latin-1 to UTF-16. Short texts of varying length are the rule here: whole
// 16- or 8-character steps, the last one overlapping the one before, keep the
// branches few and the same from text to text.
void Widen(char16_t* out, const char* in, qsizetype size)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (size >= 16) {
        auto widen16 = [&](qsizetype at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
        };
        for (qsizetype at = 0; at < size - 16; at += 16)
            widen16(at);
        widen16(size - 16);
        return;
    }
    if (size >= 8) {
        auto widen8 = [&](qsizetype at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
        };
        widen8(0);
        widen8(size - 8);
        return;
    }
#endif
    for (qsizetype i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(in[i]);
}

} // namespace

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
    char16_t* const start = size > 0 ? Room(size) : nullptr;
    if (!start)
        return QString::fromLatin1(text.data(), size);
    Widen(start, text.data(), size);
    return Take(start, size);
}
