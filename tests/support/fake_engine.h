#pragma once

// A throw-away application folder holding the scriptable fake yt-dlp, and an AppHandle
// that points at it and records what handlers ask of the shell.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace tovra::test_support {

// The names in a folder; none when it cannot be listed.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) names.insert(entry.path().filename());
    return names;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TestApp final : public AppHandle {
public:
    explicit TestApp(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // An application whose own folder cannot be determined, failing with this text.
    static TestApp without_directory(std::string error) {
        TestApp app{{}};
        app.directory_error_ = std::move(error);
        return app;
    }

    Expected<std::filesystem::path, std::string> application_directory() const override {
        if (directory_error_) return fail(*directory_error_);
        return directory_;
    }

    Expected<Done, std::string> emit_progress(const DownloadProgress& progress) override {
        if (emit_error) return fail(*emit_error);
        emitted.push_back(progress);
        if (on_emit) on_emit(progress);
        return Done{};
    }

    Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress& progress) override {
        std::lock_guard guard(*update_events_lock);
        update_events.push_back(progress);
        return Done{};
    }

    Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view title, const std::optional<std::filesystem::path>& starting_folder) override {
        picker_calls.push_back({std::string(title), starting_folder});
        if (pick_error) return fail(*pick_error);
        return picked_folder;
    }

    std::vector<DownloadProgress> emitted;
    std::optional<std::string> emit_error;  // set to make every emission fail
    // Runs on the job's thread right after an event is recorded: lets a test act at that moment.
    std::function<void(const DownloadProgress&)> on_emit;

    // Engine updates may run on several threads at once; shared so the app stays movable.
    std::shared_ptr<std::mutex> update_events_lock = std::make_shared<std::mutex>();
    std::vector<EngineUpdateProgress> update_events;

    struct PickerCall {
        std::string title;
        std::optional<std::filesystem::path> starting_folder;
    };
    std::vector<PickerCall> picker_calls;
    std::optional<std::filesystem::path> picked_folder;  // nothing: the dialog was closed
    std::optional<std::string> pick_error;

private:
    std::filesystem::path directory_;
    std::optional<std::string> directory_error_;
};

// Puts the fake in `folder` as "yt-dlp"; a scenario (see tests/tools/fake-yt-dlp) replaces
// the fake's defaults for the modes it names.
inline void install_fake_engine(const std::filesystem::path& folder,
                                const nlohmann::json& scenario = nlohmann::json::object()) {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(TOVRA_TEST_TOOLS_DIR) / "fake-yt-dlp", folder / "yt-dlp",
                  fs::copy_options::overwrite_existing);
    fs::permissions(folder / "yt-dlp", fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(folder / "fake-yt-dlp.json") << scenario.dump();
}

// The arguments of every run of the fake in `folder`, oldest first.
inline std::vector<std::vector<std::string>> fake_engine_runs(const std::filesystem::path& folder) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream log(folder / "fake-yt-dlp.argv.log");
    for (std::string line; std::getline(log, line);) runs.push_back(nlohmann::json::parse(line));
    return runs;
}

}  // namespace tovra::test_support
