#include "engine/output_folder.h"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

constexpr std::uint64_t base = 209715200;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(RequiredBytes, AddsHalfTheTripledEstimateAndSaturates) {
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {std::nullopt, base},
        {0, base},
        {2, base + 3},
        {3, base + 4},
        {1000, base + 1500},
        {largest / 3 - 1, base + (largest / 3 - 1) * 3 / 2},
        {largest / 3, base + largest / 2},
        {largest / 3 + 1, base + largest / 2},
        {largest, base + largest / 2},
    };
    for (const auto& [estimate, expected] : cases) {
        EXPECT_EQ(required_bytes(estimate), expected) << (estimate ? std::to_string(*estimate) : "none");
    }
}

TEST(CheckOutputFolder, RefusesWhatIsNotAFolder) {
    test_support::TempDir dir;
    std::ofstream(dir.path() / "file.txt");
    for (const std::string& folder : {std::string(), (dir.path() / "missing").string(),
                                      (dir.path() / "file.txt").string(), dir.path().string() + std::string("\0x", 2)}) {
        const auto checked = check_output_folder(folder, std::nullopt);
        ASSERT_FALSE(checked) << folder;
        EXPECT_EQ(checked.error(), make_error(errors::invalid_folder));
    }
    EXPECT_EQ(*check_output_folder(dir.path().string(), std::nullopt), dir.path());
}

TEST(CheckOutputFolder, NamesBothFiguresWhenSpaceIsShort) {
    test_support::TempDir dir;
    const auto refused = check_output_folder(dir.path().string(), largest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "no_space");
    EXPECT_EQ(refused.error().message, errors::no_space.message);
    const std::string& details = *refused.error().details;
    ASSERT_TRUE(details.starts_with("المتاح: ")) << details;
    EXPECT_TRUE(details.ends_with(" بايت، المطلوب تقديريًا: " + std::to_string(base + largest / 2) + " بايت"))
        << details;
}

}  // namespace
}  // namespace tovra
