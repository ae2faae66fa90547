#pragma once

// Writes whole JSON lines to standard output from any thread, one line at a time.

#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/end_requests.h"

namespace tovra::headless {

class LineWriter {
public:
    void write(const nlohmann::ordered_json& line) {
        // Invalid UTF-8 cannot reach here through our own records, but a rejection text may
        // echo a command name the caller sent; replace rather than throw.
        const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::lock_guard guard(mutex_);
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                             std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
        // Nobody reads the answers any more: the caller has gone, and the host follows it.
        if (!written) platform::report_output_closed();
    }

private:
    std::mutex mutex_;
};

}  // namespace tovra::headless
