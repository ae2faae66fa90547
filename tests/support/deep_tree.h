#pragma once

// A folder nested far deeper than a path may be long or than a process may hold descriptors,
// made one level at a time relative to the level above.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tovra::test_support {

// `top` with `levels` folders "d" inside one another and a file "f" at each tenth level.
inline void make_deep_tree(const std::filesystem::path& top, int levels) {
    std::filesystem::create_directories(top);
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) throw std::system_error(errno, std::generic_category(), "open " + top.string());
    for (int level = 0; level < levels; ++level) {
        if (level % 10 == 0) {
            const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0) ::close(file);
        }
        if (::mkdirat(folder, "d", 0755) != 0 && errno != EEXIST) {
            ::close(folder);
            throw std::system_error(errno, std::generic_category(), "mkdirat");
        }
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        if (next < 0) throw std::system_error(errno, std::generic_category(), "openat");
        folder = next;
    }
    ::close(folder);
}

// The soft open-file limit lowered for the scope, as on a desktop whose limit is small.
class ScopedOpenFileLimit {
public:
    explicit ScopedOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
    ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace tovra::test_support
