#pragma once

// The two yt-dlp releases every real-tools case runs against: Debian 12's and the current one
// that `make current-engine` fetches (TOVRA_CURRENT_ENGINE, set for the sources that use it).

#include <unistd.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#ifndef TOVRA_CURRENT_ENGINE
#error "real_engines.h needs TOVRA_CURRENT_ENGINE"
#endif

namespace tovra::test_support {

struct Engine {
    const char* name;
    const char* program;
};

inline const Engine engines[] = {
    {"debian12", "/usr/bin/yt-dlp"},
    {"current", TOVRA_CURRENT_ENGINE},
};

inline void PrintTo(const Engine& engine, std::ostream* out) {
    *out << engine.name << " (" << engine.program << ")";
}

inline std::string engine_name(const ::testing::TestParamInfo<Engine>& info) { return info.param.name; }

// For a suite's SetUp: a missing engine must not pass as a skipped suite, since the current one
// is what users run.
inline void assert_engine_present(const Engine& engine) {
    ASSERT_EQ(::access(engine.program, X_OK), 0)
        << engine.program << " is missing; run `make current-engine` to fetch the " << engine.name << " yt-dlp";
}

}  // namespace tovra::test_support
