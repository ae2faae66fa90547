#pragma once

// Runs a copy of tovra-headless and talks to it line by line, as a script would.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tovra::test_support {

// Copies the freshly built headless host into `folder`, where the tools are looked for.
inline std::filesystem::path install_headless(const std::filesystem::path& folder) {
    const auto copy = folder / "tovra-headless";
    std::filesystem::copy_file(std::filesystem::path(TOVRA_BINARY_DIR) / "tovra-headless", copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

class HeadlessProcess {
public:
    explicit HeadlessProcess(const std::filesystem::path& executable, std::vector<std::string> environment = {}) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        // Variables given here replace inherited ones of the same name.
        std::vector<std::string> env_strings = std::move(environment);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view inherited(*e);
            const auto name = inherited.substr(0, inherited.find('=') + 1);
            bool replaced = false;
            for (const auto& given : env_strings) replaced = replaced || given.starts_with(name);
            if (!replaced) env_strings.emplace_back(inherited);
        }
        std::vector<char*> env;
        for (auto& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = executable.string();
        char* argv[] = {program.data(), nullptr};
        // A host that dies must fail the test, not end the test program by a write to its input.
        ::signal(SIGPIPE, SIG_IGN);
        // The host starts as from a shell: every signal at its default, none blocked.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, env.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
    }

    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    ~HeadlessProcess() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }

    void send(const std::string& line) {
        const std::string data = line + "\n";
        if (::write(input_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            throw std::runtime_error("cannot write to tovra-headless");
        }
    }
    void send(const nlohmann::json& request) { send(request.dump()); }

    // The next output line as JSON, members in written order; throws when the host ends or
    // stays silent for a minute.
    nlohmann::ordered_json read() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return nlohmann::ordered_json::parse(line);
            }
            pollfd readable{output_, POLLIN, 0};
            if (::poll(&readable, 1, 60000) <= 0) throw std::runtime_error("tovra-headless said nothing");
            char chunk[4096];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) throw std::runtime_error("tovra-headless closed its output");
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // The answer with this id; events and other answers met on the way are kept in `seen`.
    nlohmann::ordered_json answer(const nlohmann::ordered_json& id) {
        for (auto line = seen.begin(); line != seen.end(); ++line) {
            if (line->contains("id") && (*line)["id"] == id) {
                auto found = std::move(*line);
                seen.erase(line);
                return found;
            }
        }
        for (;;) {
            auto line = read();
            if (line.contains("id") && line["id"] == id) return line;
            seen.push_back(std::move(line));
        }
    }

    // Ends the input and returns the exit status once the host has finished.
    int finish() {
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        char chunk[4096];
        for (ssize_t count; (count = ::read(output_, chunk, sizeof chunk)) > 0;) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

    // As a caller that goes away would: nothing reads the host's answers any more.
    void close_output() {
        ::close(output_);
        output_ = -1;
    }

    // The raw wait status once the host has ended by itself (its input stays open), or
    // nothing while it still runs.
    std::optional<int> ended_status() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        exited_ = true;
        return status;
    }

    // Lines left unread after finish().
    std::vector<nlohmann::ordered_json> remaining_lines() {
        std::vector<nlohmann::ordered_json> lines;
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            lines.push_back(nlohmann::ordered_json::parse(buffer_.substr(0, end)));
            buffer_.erase(0, end + 1);
        }
        return lines;
    }

    std::vector<nlohmann::ordered_json> seen;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

}  // namespace tovra::test_support
