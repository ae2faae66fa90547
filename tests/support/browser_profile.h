#pragma once

// Browser profiles made at test time in a throw-away home folder, for yt-dlp's
// --cookies-from-browser (tests/stream/make-browser-profile.py writes them).
//
//   make_browser_profile(home.path(), "firefox");          // one cookie, "SID=signed-in" for 127.0.0.1
//   LockedProfile locked(home.path());                     // a Firefox profile whose database is locked

#include <signal.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace tovra::test_support {

inline constexpr const char* signed_in_cookie = "SID=signed-in";

inline std::vector<std::string> profile_command(const std::filesystem::path& home, const std::string& kind) {
    // /usr/bin/python3: the one whose modules (Cryptodome for Chromium's encryption) Debian installs.
    return {stream_detail::python(), (stream_scripts_dir() / "make-browser-profile.py").string(), home.string(), kind,
            "--cookie", signed_in_cookie};
}

// kind: "firefox", "firefox-corrupt", or "chromium" (meta_version 24 is what Chromium 130 and later write).
inline void make_browser_profile(const std::filesystem::path& home, const std::string& kind, int meta_version = 24) {
    auto command = profile_command(home, kind);
    if (kind == "chromium") command.insert(command.end(), {"--meta-version", std::to_string(meta_version)});
    const auto status = stream_detail::wait_exit(stream_detail::spawn(command));
    if (status != 0) throw std::runtime_error("make-browser-profile.py " + kind + " failed: " + std::to_string(status));
}

// A Firefox profile whose cookie database another process holds under an exclusive SQLite
// lock, as a running Firefox does, for as long as this object lives.
class LockedProfile {
public:
    explicit LockedProfile(const std::filesystem::path& home) {
        auto command = profile_command(home, "firefox-locked");
        command.insert(command.end(), {"--parent-pid", std::to_string(::getpid())});
        stream_detail::Pipe out = stream_detail::make_pipe();
        pid_ = stream_detail::spawn(command, out.write_end.get());
        out.write_end.reset();
        std::string said;
        char buffer[64];
        ssize_t n;
        while (said.find('\n') == std::string::npos && (n = ::read(out.read_end.get(), buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<size_t>(n));
        }
        if (said != "locked\n") {
            stop();
            throw std::runtime_error("the lock holder said \"" + said + "\"");
        }
    }
    LockedProfile(const LockedProfile&) = delete;
    LockedProfile& operator=(const LockedProfile&) = delete;
    ~LockedProfile() { stop(); }

private:
    void stop() noexcept {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        (void)stream_detail::wait_exit(pid_);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

}  // namespace tovra::test_support
