#pragma once

// A fake yt-dlp release for the engine update: throw-away OpenPGP keys made with gpg, and
// tests/release/serve_release.py serving a folder of release files on 127.0.0.1.
//
//   SigningKey key;                         // a fresh key in its own gpg home
//   ReleaseServer server(folder);           // serves folder, see serve_release.py
//   key.sign(folder / "SHA2-256SUMS", folder / "SHA2-256SUMS.sig");
//   Release(folder, key).publish(script);  // a signed release whose engine for this machine is
//                                          // script, as a one-folder archive and a single file

#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "supply/managed_engine.h"
#include "supply/release_files.h"
#include "supply/release_source.h"
#include "fake_engine.h"
#include "stream_fixture.h"

namespace tovra::test_support {

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string sha256_of(const std::string& bytes) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The name of this machine's single-file engine in a release, and of the executable at the
// top of its one-folder archive.
inline std::string machine_executable() { return std::string(*machine_asset_name()); }
// The name of the asset the update fetches: this machine's one-folder archive.
inline std::string machine_asset() { return *machine_archive_name(); }

// The executable that a managed engine slot's record stands for (the slot itself without one).
inline std::filesystem::path executable_of(const std::filesystem::path& slot) {
    const auto record = read_engine_record(slot);
    return record ? engine_executable(slot, *record) : slot;
}

// What may stay in the engine folder after an update: the two records and what they name; no
// download, scratch folder, half-unpacked folder or half-written record.
inline std::set<std::string> kept_engine_folder_names() {
    std::set<std::string> kept{"yt-dlp.json", "yt-dlp.previous.json"};
    for (const auto& slot : {managed_engine_path(), previous_engine_path()}) {
        const auto record = read_engine_record(slot);
        if (!record) continue;
        kept.insert(record->form == EngineForm::folder ? record->folder : slot.filename().string());
    }
    return kept;
}

// A zip written by tests/release/make_zip.py from its entry list (see there), hostile or not.
inline std::string make_zip(const nlohmann::json& entries) {
    const TempDir scratch;
    const auto listing = scratch.path() / "entries.json";
    const auto out = scratch.path() / "out.zip";
    std::ofstream(listing) << entries.dump();
    const auto script = std::filesystem::path(TOVRA_TEST_TOOLS_DIR).parent_path() / "release" / "make_zip.py";
    const auto made = stream_detail::run_capture({stream_detail::python(), script.string(), out.string(), listing.string()});
    if (made.exit_status != 0) throw std::runtime_error("make_zip.py failed");
    return read_text_file(out);
}

// The entries of a one-folder build as yt-dlp lays it out: the launcher `engine` at the top,
// beside an _internal/ folder with some weight in it.
inline nlohmann::json one_folder_entries(const std::string& engine) {
    return nlohmann::json::array({
        {{"name", "_internal/"}, {"type", "dir"}},
        {{"name", "_internal/base_library.zip"}, {"zeros", 64 * 1024}},
        {{"name", machine_executable()}, {"data", engine}, {"mode", 0755}},
    });
}
inline std::string one_folder_archive(const std::string& engine) { return make_zip(one_folder_entries(engine)); }

// An ed25519 signing key without a passphrase, in a gpg home of its own.
class SigningKey {
public:
    // A key made now that never expires, or one made (and signing) at `faked_time`, a gpg
    // date such as "20200101T000000", that expires as `expiry` says ("1d", "never").
    explicit SigningKey(std::string expiry = "never", std::string faked_time = {}) : faked_time_(std::move(faked_time)) {
        gpg({"--quick-gen-key", "TOVRA test key <test@tovra.invalid>", "ed25519", "sign", expiry});
        const auto listing = gpg({"--with-colons", "--list-keys"});
        const auto at = listing.find("\nfpr:");
        if (at == std::string::npos) throw std::runtime_error("gpg made no key");
        const auto start = listing.find_first_not_of(':', at + 5);
        fingerprint_ = listing.substr(start, listing.find(':', start) - start);
        armored_ = gpg({"--armor", "--export", fingerprint_});
    }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey() {
        // gpg started an agent for this home; it would outlive the tests.
        stream_detail::run_capture({"gpgconf", "--homedir", home_.path().string(), "--kill", "all"});
    }

    const std::string& fingerprint() const { return fingerprint_; }
    const std::string& armored() const { return armored_; }

    // `expiry`: the signature's own lifetime ("1d"), none by default.
    void sign(const std::filesystem::path& file, const std::filesystem::path& signature, bool armor = false,
              const std::string& expiry = {}) const {
        std::vector<std::string> args{"--yes", "--local-user", fingerprint_, "--output", signature.string()};
        if (armor) args.push_back("--armor");
        if (!expiry.empty()) args.insert(args.end(), {"--default-sig-expire", expiry});
        args.insert(args.end(), {"--detach-sign", file.string()});
        gpg(args);
    }

    // Revokes the key with the certificate gpg made along with it; armored() then carries
    // the revocation, as a key server would hand it out.
    void revoke() {
        auto certificate =
            read_text_file(home_.path() / "openpgp-revocs.d" / (fingerprint_ + ".rev"));
        // gpg puts a colon before the armour so that the file cannot be imported by accident.
        const auto colon = certificate.find(":-----BEGIN");
        if (colon == std::string::npos) throw std::runtime_error("gpg made no revocation certificate");
        certificate.erase(colon, 1);
        const auto file = home_.path() / "revocation.asc";
        write_file(file, certificate);
        gpg({"--import", file.string()});
        armored_ = gpg({"--armor", "--export", fingerprint_});
    }

private:
    std::string gpg(std::vector<std::string> args) const {
        std::vector<std::string> command{"gpg",  "--batch",         "--quiet", "--homedir", home_.path().string(),
                                         "--pinentry-mode", "loopback", "--passphrase", ""};
        if (!faked_time_.empty()) command.insert(command.end(), {"--faked-system-time", faked_time_});
        command.insert(command.end(), args.begin(), args.end());
        auto run = stream_detail::run_capture(command);
        if (run.exit_status != 0) throw std::runtime_error("gpg failed: " + args.front());
        return run.stdout_text;
    }

    std::string faked_time_;
    TempDir home_;
    std::string fingerprint_;
    std::string armored_;
};

struct ReleaseServerOptions {
    std::filesystem::path certificate;  // with key: HTTPS
    std::filesystem::path key;
};

class ReleaseServer {
public:
    explicit ReleaseServer(const std::filesystem::path& root, const ReleaseServerOptions& options = {}) {
        const auto script = std::filesystem::path(TOVRA_TEST_TOOLS_DIR).parent_path() / "release" / "serve_release.py";
        std::vector<std::string> args{stream_detail::python(), script.string(), root.string(), "--parent-pid",
                                      std::to_string(::getpid())};
        if (!options.certificate.empty()) {
            args.insert(args.end(), {"--tls", options.certificate.string(), options.key.string()});
        }
        stream_detail::Pipe out = stream_detail::make_pipe();
        pid_ = stream_detail::spawn(args, out.write_end.get());
        out.write_end.reset();
        std::string line;
        // A bound on a wedged start, not a measurement.
        pollfd p{out.read_end.get(), POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 60'000) > 0) {
            char buffer[32];
            const ssize_t n = ::read(out.read_end.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        try {
            port_ = std::stoi(line);
        } catch (const std::exception&) {
            stop();
            throw std::runtime_error("serve_release.py did not report a port (got \"" + line + "\")");
        }
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    ~ReleaseServer() { stop(); }

    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/";
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        stream_detail::wait_exit(pid_);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

// One release folder on the server.
class Release {
public:
    Release(std::filesystem::path folder, const SigningKey& key) : folder_(std::move(folder)), key_(key) {
        std::filesystem::create_directories(folder_);
    }

    const std::filesystem::path& folder() const { return folder_; }
    void put(const std::string& name, const std::string& bytes) const { write_file(folder_ / name, bytes); }
    void behave(const std::string& name, const std::string& json) const { put(name + ".serve.json", json); }
    // SHA2-256SUMS as given, signed by the release's key unless another is named.
    void list(const std::string& lines, const SigningKey* signer = nullptr, bool armor = false) const {
        put("SHA2-256SUMS", lines);
        (signer ? *signer : key_).sign(folder_ / "SHA2-256SUMS", folder_ / "SHA2-256SUMS.sig", armor);
    }
    // A complete release whose engine is `engine`, as the one-folder archive and as the single
    // file beside it, listed among other platforms' files.
    void publish(const std::string& engine) const { publish_archive(one_folder_archive(engine), engine); }
    // The same with the archive given as its bytes (a hostile one, say).
    void publish_archive(const std::string& archive, const std::string& single_file = "#!/bin/sh\nexit 1\n") const {
        put(machine_asset(), archive);
        put(machine_executable(), single_file);
        list(sha256_of("other") + "  yt-dlp_linux_armv7l\n" + sha256_of(single_file) + "  " + machine_executable() +
             "\n" + sha256_of(archive) + "  " + machine_asset() + "\n" + sha256_of("exe") + "  yt-dlp.exe\n");
    }

private:
    std::filesystem::path folder_;
    const SigningKey& key_;
};

// The release in `folder_name` on `server`, trusted through `key`.
inline ReleaseSource release_source(const ReleaseServer& server, const std::string& folder_name,
                                    const SigningKey& key) {
    ReleaseSource source;
    source.base_url = server.url() + folder_name + "/";
    source.armored_key = key.armored();
    source.fingerprint = key.fingerprint();
    source.stall_timeout = std::chrono::seconds(1);
    return source;
}

// A test suite's own signing key, release folder and server on 127.0.0.1, made before its
// first test and gone after its last (Suite is the fixture deriving from it, so that each suite
// has its own). A fixture that publishes releases for all its tests calls
// SignedReleaseSuite::SetUpTestSuite() first from its own.
template <class Suite>
class SignedReleaseSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        trusted = new SigningKey;
        root = new TempDir;
        server = new ReleaseServer(root->path());
    }
    static void TearDownTestSuite() {
        delete server;
        delete root;
        delete trusted;
        server = nullptr;
        root = nullptr;
        trusted = nullptr;
    }

    static inline SigningKey* trusted = nullptr;
    static inline TempDir* root = nullptr;
    static inline ReleaseServer* server = nullptr;
};

}  // namespace tovra::test_support
