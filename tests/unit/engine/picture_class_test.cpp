#include "engine/picture_class.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(PictureClass, IsTheSmallestSixteenByNineBoxThePictureFitsInItsOwnOrientation) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t size_class;
    };
    const Case cases[] = {
        // YouTube's own sizes, landscape and vertical.
        {256, 144, 144}, {426, 240, 240}, {640, 360, 360}, {854, 480, 480}, {1280, 720, 720}, {1920, 1080, 1080},
        {2560, 1440, 1440}, {3840, 2160, 2160}, {7680, 4320, 4320}, {1080, 1920, 1080}, {720, 1280, 720},
        // Wider than 16:9: 2.40:1, 1.85:1, a cropped recording, 21:9.
        {1920, 800, 1080}, {1280, 534, 720}, {854, 356, 480}, {640, 266, 360}, {2560, 1068, 1440}, {3840, 1600, 2160},
        {1920, 1038, 1080}, {1920, 1036, 1080}, {2560, 1080, 1440}, {1920, 810, 1080}, {1280, 540, 720}, {854, 360, 480},
        // Narrower than 16:9, square and odd sizes.
        {1440, 1080, 1080}, {1918, 1080, 1080}, {1080, 1080, 1080}, {720, 720, 720}, {608, 1080, 720}, {1080, 1350, 1080},
        {1921, 800, 1440}, {855, 480, 720}, {640, 361, 480}, {427, 240, 240}, {428, 240, 240}, {429, 240, 360},
        // Beyond every class, and a side that the listing does not give.
        {15360, 8640, 8640}, {0, 0, 0}, {0, 720, 720}, {0, 1000, 1080}, {1920, 0, 1080}, {1921, 0, 1440},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture_class(c.width, c.height), c.size_class) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace tovra
