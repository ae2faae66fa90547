#include "engine/picture_class.h"

#include <algorithm>

namespace tovra {
namespace {

// The long side of a class's box, 16Q/9 rounded up to even: encoders make both sides even, and
// YouTube's 854x480 and 426x240 are the 16:9 widths so rounded.
std::uint64_t box_long_side(std::uint64_t quality) {
    const std::uint64_t exact = (16 * quality + 8) / 9;
    return exact + exact % 2;
}

}  // namespace

std::uint32_t picture_class(std::uint32_t width, std::uint32_t height) {
    if (width == 0 && height == 0) return 0;
    // A listing that gives one side gives a landscape picture's: its partner is the box's.
    std::uint64_t long_side = std::max(width, height);
    std::uint64_t short_side = std::min(width, height);
    if (width == 0) {
        short_side = height;
        long_side = 0;
    } else if (height == 0) {
        long_side = width;
        short_side = 0;
    }
    for (const std::uint32_t quality : picture_classes) {
        if (long_side <= box_long_side(quality) && short_side <= quality) return quality;
    }
    // Beyond every named class: the smallest box that holds it, by either side.
    const std::uint64_t by_long = (9 * long_side + 15) / 16;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(short_side, by_long), UINT32_MAX));
}

}  // namespace tovra
