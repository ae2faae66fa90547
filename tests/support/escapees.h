#pragma once

// Processes a scripted engine starts that leave its process group (tests/tools/fake-yt-dlp's
// spawn_escapee step), and what shows that one is still at work after its run.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "process_table.h"

namespace tovra::test_support {

// Every way out of the group the fake knows, with what each one shows.
struct EscapeRoute {
    const char* how;
    const char* what;
};
inline constexpr EscapeRoute escape_routes[] = {
    {"setsid", "a session of its own"},
    {"double_fork", "a double fork into a group of its own, its parent gone"},
    {"daemon", "a double fork and setsid that keeps the tool's output open"},
    {"setsid_plain_child", "the child of a setsid process, with an empty environment"},
};

// The step: the escapee appends to `path` for longer than any wait of a test (it stops once the
// file's folder is gone) and leaves its pid in `pid_file`.
inline nlohmann::json escapee_step(const char* how, const std::string& path, const std::string& pid_file) {
    return {{"spawn_escapee", {{"how", how}, {"path", path}, {"seconds", 300}, {"pid_file", pid_file}}}};
}

inline pid_t read_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Whether the file grows within a moment: the escapee writes every 20 ms.
inline bool keeps_changing(const std::filesystem::path& path) {
    std::error_code error;
    const auto before = std::filesystem::file_size(path, error);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto after = std::filesystem::file_size(path, error);
    return before != after;
}

// Neither running nor left as a zombie for nobody to collect.
inline bool is_gone(pid_t pid) { return pid > 0 && !process_status(pid); }

}  // namespace tovra::test_support
