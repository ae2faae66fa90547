#include "url/idna_mapping_updates.h"

#include <algorithm>
#include <iterator>

namespace tovra::url {
namespace {

struct RangeUpdate {
    char32_t first;
    char32_t last;
    char32_t first_target;  // 0 means the range is ignored (mapped to nothing)
};

// Sorted by code point. Derived by comparing ICU 72's UTS #46 data with the IDNA mapping
// table of Unicode 18.0 for every code point both know.
constexpr RangeUpdate updates[] = {
    {0x04C0, 0x04C0, 0x04CF},    // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5, 0x2D00},    // GEORGIAN CAPITAL LETTER AN..HOE
    {0x115F, 0x1160, 0},         // HANGUL CHOSEONG FILLER, JUNGSEONG FILLER
    {0x17B4, 0x17B5, 0},         // KHMER VOWEL INHERENT AQ, AA
    {0x180E, 0x180E, 0},         // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x1E9E, 0x00DF},    // LATIN CAPITAL LETTER SHARP S
    {0x2061, 0x2063, 0},         // FUNCTION APPLICATION..INVISIBLE SEPARATOR
    {0x206A, 0x206F, 0},         // INHIBIT SYMMETRIC SWAPPING..NOMINAL DIGIT SHAPES
    {0x2132, 0x2132, 0x214E},    // TURNED CAPITAL F
    {0x2183, 0x2183, 0x2184},    // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x3164, 0x3164, 0},         // HANGUL FILLER
    {0xFFA0, 0xFFA0, 0},         // HALFWIDTH HANGUL FILLER
    {0x1D173, 0x1D17A, 0},       // MUSICAL SYMBOL BEGIN BEAM..END PHRASE
    {0x2F868, 0x2F868, 0x36FC},  // CJK COMPATIBILITY IDEOGRAPH-2F868
    {0x2F874, 0x2F874, 0x5F53},  // CJK COMPATIBILITY IDEOGRAPH-2F874
    {0x2F91F, 0x2F91F, 0x243AB}, // CJK COMPATIBILITY IDEOGRAPH-2F91F
    {0x2F95F, 0x2F95F, 0x7AEE},  // CJK COMPATIBILITY IDEOGRAPH-2F95F
    {0x2F9BF, 0x2F9BF, 0x45D7},  // CJK COMPATIBILITY IDEOGRAPH-2F9BF
};

const RangeUpdate* find_update(char32_t c) {
    const auto* it = std::upper_bound(std::begin(updates), std::end(updates), c,
                                      [](char32_t value, const RangeUpdate& u) { return value < u.first; });
    if (it == std::begin(updates)) return nullptr;
    --it;
    return c <= it->last ? it : nullptr;
}

}  // namespace

std::u32string apply_idna_mapping_updates(std::u32string_view domain) {
    std::u32string out;
    out.reserve(domain.size());
    for (char32_t c : domain) {
        const RangeUpdate* update = c < 0x04C0 ? nullptr : find_update(c);
        if (!update) {
            out.push_back(c);
        } else if (update->first_target != 0) {
            out.push_back(update->first_target + (c - update->first));
        }
    }
    return out;
}

}  // namespace tovra::url
