#pragma once

// Points $XDG_DATA_HOME, where the managed engine lives, at a throw-away folder, and puts
// engines there as the update would.
//
// ScopedDataHome does it for one test. Including this header also does it for the whole
// test program, once, before the first test: a developer's own installed engine must never
// take the place of the fake engines the tests put beside their application folders.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "supply/managed_engine.h"
#include "fake_engine.h"

namespace tovra::test_support {

class ScopedDataHome {
public:
    ScopedDataHome() {
        if (const char* old = ::getenv("XDG_DATA_HOME")) previous_ = old;
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;
    ~ScopedDataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// Writes `content` as an executable at `engine` with a record that makes it usable.
inline EngineRecord install_recorded_engine(const std::filesystem::path& engine, const std::string& content,
                                            const std::string& version = "2026.01.01") {
    std::filesystem::create_directories(engine.parent_path());
    std::ofstream(engine, std::ios::binary | std::ios::trunc) << content;
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    const auto stamp = engine_file_stamp(engine);
    if (!stamp) throw std::runtime_error("not an executable: " + engine.string());
    const EngineRecord record{version, std::string(64, 'a'), "http://127.0.0.1/yt-dlp_linux", "2026-01-01T00:00:00Z",
                              stamp->size, stamp->modified, std::nullopt};
    if (!write_engine_record(engine, record)) throw std::runtime_error("cannot record " + engine.string());
    return record;
}

class DataHomeForAllTests : public ::testing::Environment {
public:
    void SetUp() override { home_.emplace(); }
    void TearDown() override { home_.reset(); }

private:
    std::optional<ScopedDataHome> home_;
};

inline ::testing::Environment* const data_home_for_all_tests =
    ::testing::AddGlobalTestEnvironment(new DataHomeForAllTests);

}  // namespace tovra::test_support
