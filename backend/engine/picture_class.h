#pragma once

// YouTube's size classes ("360p", "1080p"): a picture is in class Q when it fits in the 16:9
// box of Q in its own orientation (a landscape box is 16·Q/9 wide and Q high, a vertical one the
// other way round) and not in the box of the class below. So a 2.40:1 1920x800 film is 1080
// like 1920x1080, and a 1080x1920 Short is 1080 too.

#include <cstdint>

namespace tovra {

// The classes YouTube names, smallest first.
inline constexpr std::uint32_t picture_classes[] = {144, 240, 360, 480, 720, 1080, 1440, 2160, 4320};

// The class of a width x height picture; 0 when neither side is known. A side that is not known
// is taken as the other side's 16:9 partner; a picture larger than every class's box is in a
// class of its own, the height of its smallest box.
std::uint32_t picture_class(std::uint32_t width, std::uint32_t height);

}  // namespace tovra
