#pragma once

// The two yt-dlp releases every real-tools case runs against: Debian 12's and the current one
// that `make current-engine` fetches (TOVRA_CURRENT_ENGINE, set for the sources that use it).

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

}  // namespace tovra::test_support
