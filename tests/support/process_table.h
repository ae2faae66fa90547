#pragma once

// What /proc says about other processes: who started whom, and who is still alive in a group.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovra::test_support {

struct ProcessStatus {
    pid_t pid = 0;
    char state = '?';  // 'Z' for a zombie: ended, only not collected yet
    pid_t parent = 0;
    pid_t group = 0;
    std::string name;  // the command name, at most 15 bytes
};

// Nothing once the process has been reaped.
inline std::optional<ProcessStatus> process_status(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses itself.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return std::nullopt;
    ProcessStatus status;
    status.pid = pid;
    if (const auto name_start = line.find('('); name_start < name_end) {
        status.name = line.substr(name_start + 1, name_end - name_start - 1);
    }
    status.state = line[name_end + 2];
    long parent = 0;
    long group = 0;
    if (std::sscanf(line.c_str() + name_end + 3, " %ld %ld", &parent, &group) != 2) return std::nullopt;
    status.parent = static_cast<pid_t>(parent);
    status.group = static_cast<pid_t>(group);
    return status;
}

inline std::vector<ProcessStatus> all_processes() {
    std::vector<ProcessStatus> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto status = process_status(static_cast<pid_t>(std::stol(name)))) found.push_back(*status);
    }
    return found;
}

inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& process : all_processes()) {
        if (process.parent == parent) children.push_back(process.pid);
    }
    return children;
}

// The guard that watches each tool's group on the host's behalf.
inline constexpr const char* guard_name = "tovra-guard";

// The host's children that are tools, not their guards.
inline std::vector<pid_t> tools_of(pid_t parent) {
    std::vector<pid_t> tools;
    for (const auto& process : all_processes()) {
        if (process.parent == parent && process.name != guard_name) tools.push_back(process.pid);
    }
    return tools;
}

// Members of the group that have not ended; a zombie has.
inline std::vector<pid_t> living_members_of_group(pid_t group) {
    std::vector<pid_t> living;
    for (const auto& process : all_processes()) {
        if (process.group == group && process.state != 'Z') living.push_back(process.pid);
    }
    return living;
}

// Polls until the condition holds or a generous minute has passed; the result says which.
template <class Condition>
bool eventually(Condition&& holds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tovra::test_support
