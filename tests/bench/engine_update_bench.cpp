// The first start's engine preparation, timed in-process: the automatic update with no managed
// engine yet (the due check, then the verified update and its progress events) against a
// release folder on a local server, checked against the key given here instead of the shipped
// one. tovra-headless always trusts only the shipped key, so the benchmark calls it itself.
//
//   tovra-bench-engine-update APP_FOLDER RELEASE_URL ARMORED_KEY_FILE
//
// Prints "<version> <seconds>" and exits 0 when the update installed an engine. The managed
// engine folder follows XDG_DATA_HOME, which the caller points at a fresh folder each run.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/app_handle.h"
#include "engine/job_state.h"
#include "engine/automatic_update.h"
#include "supply/openpgp_key.h"
#include "supply/release_source.h"
#include "supply/verified_update.h"

namespace {

class BenchApp final : public tovra::AppHandle {
public:
    explicit BenchApp(std::filesystem::path folder) : folder_(std::move(folder)) {}
    tovra::Expected<std::filesystem::path, std::string> application_directory() const override { return folder_; }
    tovra::Expected<tovra::Done, std::string> emit_progress(const tovra::DownloadProgress&) override {
        return tovra::Done{};
    }
    tovra::Expected<tovra::Done, std::string> emit_update_progress(const tovra::EngineUpdateProgress&) override {
        ++events;
        return tovra::Done{};
    }
    tovra::Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view, const std::optional<std::filesystem::path>&) override {
        return std::optional<std::filesystem::path>{};
    }

    int events = 0;

private:
    std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s APP_FOLDER RELEASE_URL ARMORED_KEY_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream key_file(argv[3], std::ios::binary);
    std::ostringstream armored;
    armored << key_file.rdbuf();
    auto packets = tovra::dearmor_public_key(armored.str());
    if (!packets) {
        std::fprintf(stderr, "%s: %s\n", argv[3], packets.error().c_str());
        return 2;
    }
    auto fingerprint = tovra::primary_key_fingerprint(*packets);
    if (!fingerprint) {
        std::fprintf(stderr, "%s: %s\n", argv[3], fingerprint.error().c_str());
        return 2;
    }
    tovra::ReleaseSource source = tovra::official_release_source();
    source.base_url = argv[2];
    if (!source.base_url.ends_with('/')) source.base_url += '/';
    source.armored_key = armored.str();
    source.fingerprint = *fingerprint;

    tovra::redirect_release_source(source);

    BenchApp app{argv[1]};
    tovra::RuntimeState state;
    const auto start = std::chrono::steady_clock::now();
    const auto prepared = tovra::update_engine_automatically(app, state, std::chrono::system_clock::now());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!prepared) {
        std::fprintf(stderr, "update failed: %s\n", tovra::to_json(prepared.error()).dump().c_str());
        return 1;
    }
    if (prepared->outcome != "installed" || !prepared->version || app.events == 0) {
        std::fprintf(stderr, "nothing was prepared (%s)\n", std::string(prepared->outcome).c_str());
        return 1;
    }
    std::printf("%s %.6f\n", prepared->version->c_str(), elapsed.count());
    return 0;
}
