// The engine update against servers, files and processes that misbehave: it must always end,
// answer for the engine really in use, leave nothing behind, and never give up the fallback.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/data_home.h"
#include "../support/deep_tree.h"
#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"
#include "../support/release_fixture.h"
#include "core/cancel_flag.h"
#include "engine/job_state.h"
#include "supply/tool_runner.h"
#include "engine/engine_update.h"
#include "supply/managed_engine.h"
#include "supply/update_leftovers.h"
#include "supply/verified_update.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using test_support::Release;
using test_support::ReleaseServer;
using test_support::SigningKey;
using test_support::TempDir;
using test_support::TestApp;
using test_support::sha256_of;
using test_support::write_file;
// The release file's name for the machine the tests run on. It appears in the checksum list, in
// request paths and in expected error texts, so those are built from it and hold on another
// architecture too.
const std::string asset = test_support::machine_asset();

// Four different versions, so what an engine prints tells which one ran: the one beside the
// executable, or the one from the "old", "new" or "newest" release.
constexpr const char* bundled_version = "2023.03.04";
constexpr const char* old_version = "2026.01.01";
constexpr const char* new_version = "2026.02.02.1";
constexpr const char* newest_version = "2026.03.03";

// The script ignores its arguments, so it answers --version like any other call. Its text depends
// on the version alone, which lets tests recognise an installed engine by comparing whole file
// contents.
std::string engine_script(const std::string& version) { return "#!/bin/sh\necho '" + version + "'\n"; }
const std::string newer = engine_script(new_version);

class UpdateHardening : public test_support::SignedReleaseSuite<UpdateHardening> {
protected:
    static void SetUpTestSuite() {
        SignedReleaseSuite::SetUpTestSuite();
        Release(root->path() / "old", *trusted).publish(engine_script(old_version));
        Release(root->path() / "new", *trusted).publish(newer);
        Release(root->path() / "newest", *trusted).publish(engine_script(newest_version));
    }
    void SetUp() override {
        write_file(app_dir.path() / "yt-dlp", engine_script(bundled_version));
        fs::permissions(app_dir.path() / "yt-dlp", fs::perms::owner_all);
    }

    // Returns a source by value, so a test can shorten deadlines or change the address without
    // touching what another test gets.
    ReleaseSource source_for(const std::string& folder_name) const {
        return test_support::release_source(*server, folder_name, *trusted);
    }

    // A fresh release folder on the server, published through `publish`.
    std::string release(const std::function<void(const Release&)>& publish) {
        // The counter is static because the served folder outlives each test: a number used twice
        // would mix a new release with an earlier one's files and behaviours.
        const std::string folder = "r-" + std::to_string(next_folder++);
        publish(Release(root->path() / folder, *trusted));
        return folder;
    }

    // The starting point for most tests: a managed engine that a failed update has to leave in
    // use. An ASSERT here ends only this helper, not the test that called it.
    void install_old_engine() {
        const auto installed = install_verified_engine(app, source_for("old"));
        ASSERT_TRUE(installed) << to_json(installed.error()).dump();
        ASSERT_EQ(*installed, old_version);
    }

    bool requested(const std::string& path) const {
        // Opened afresh on each call, so a caller can poll while the server still appends. The
        // whole line has to match, leading slash included, as in "/cancel-0/" plus the asset's
        // name. A log that doesn't exist yet counts as no request.
        std::ifstream log(root->path() / "requests.log");
        for (std::string line; std::getline(log, line);) {
            if (line == path) return true;
        }
        return false;
    }

    static std::set<std::string> engine_folder_names() {
        std::set<std::string> names;
        // With an error code, a folder that doesn't exist gives an empty set instead of an
        // exception. Names starting with a dot are listed too, so scratch folders such as
        // ".verify-0badf00d" are seen.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(managed_engine_folder(), ignored)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static void expect_no_leftovers() {
        const auto allowed = test_support::kept_engine_folder_names();
        for (const auto& name : engine_folder_names()) EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
    }

    void expect_engine_in_use(const fs::path& program, const std::string& version) const {
        const auto command = engine_command(app);
        ASSERT_TRUE(command) << to_json(command.error()).dump();
        EXPECT_EQ(command->program, test_support::executable_of(program));
        const auto reported = engine_version(app);
        ASSERT_TRUE(reported) << to_json(reported.error()).dump();
        EXPECT_EQ(*reported, version);
    }

    // The code and message must equal the catalogue entry's, but the details need only contain the
    // given part. An answer without details fails for any non-empty part.
    static void expect_failure(const Result<std::string>& answer, const CatalogueEntry& error,
                               const std::string& details_part) {
        // The streamed value is read only when the assertion fails, which is just when the answer
        // holds one.
        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error().code, error.code);
        EXPECT_EQ(answer.error().message, error.message);
        EXPECT_NE(answer.error().details.value_or("").find(details_part), std::string::npos)
            << answer.error().details.value_or("");
    }

    struct CancelledUpdate {
        Result<std::string> answer;
        std::chrono::steady_clock::duration after_cancel;  // from the cancel to the answer
    };

    // update_engine against `source`, cancelled as soon as `reached` holds.
    CancelledUpdate update_cancelled_when(const ReleaseSource& source, RuntimeState& state,
                                          const std::function<bool()>& reached) {
        redirect_release_source(source);
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            test_support::eventually(reached);
            cancelled_at = std::chrono::steady_clock::now();
            EXPECT_TRUE(cancel_engine_update(state));
        });
        auto answer = update_engine(app, state);
        const auto answered_at = std::chrono::steady_clock::now();
        canceller.join();
        redirect_release_source(official_release_source());
        return {std::move(answer), answered_at - cancelled_at};
    }

    static int next_folder;

    // Members are built in this order, and app needs the path of app_dir, so it stays last. Tests
    // with several cases open a further ScopedDataHome for each, so every case starts from an
    // empty engine folder.
    test_support::ScopedDataHome data_home;
    TempDir app_dir;
    TestApp app{app_dir.path()};
};

int UpdateHardening::next_folder = 0;

// A byte now and then never trips the stall timeout; only the whole transfer's deadline, or
// the asset's minimum average speed, ends it.
TEST_F(UpdateHardening, AServerThatTricklesIsGivenUp) {
    // Each case slows one file only, so the update gets as far as that file. The list and its
    // signature run into a total time limit, the asset into a minimum speed.
    const struct {
        const char* name;
        std::string trickled;
        std::string details;
    } cases[] = {
        {"the checksum list", "SHA2-256SUMS", "download SHA2-256SUMS: the transfer took longer than 2 s"},
        {"the signature", "SHA2-256SUMS.sig", "download SHA2-256SUMS.sig: the transfer took longer than 2 s"},
        {"the asset", asset, "download " + asset + ": the transfer was slower than 1000 bytes per second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        const auto folder = release([&](const Release& r) {
            // Long enough that the trickle would take minutes to finish.
            r.publish(newer + "# " + std::string(400, 'x') + "\n");
            r.behave(c.trickled, R"({"trickle": 0.3})");
        });
        auto source = source_for(folder);
        // These numbers appear in the expected details ("longer than 2 s", "slower than 1000 bytes
        // per second"), so a change here needs the same change in the cases.
        source.list_deadline = std::chrono::seconds(2);
        source.asset_grace = std::chrono::seconds(2);
        source.asset_min_bytes_per_second = 1000;

        expect_failure(install_verified_engine(app, source), errors::update_failed, c.details);
        expect_engine_in_use(managed_engine_path(), old_version);
        expect_no_leftovers();
    }
}

// A self-signed certificate that this test program, and only it, trusts.
class TrustedTls {
public:
    TrustedTls() {
        const auto made = test_support::stream_detail::run_capture(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key().string(), "-out", certificate().string()});
        if (made.exit_status != 0) throw std::runtime_error("openssl made no certificate");
        GError* error = nullptr;
        GTlsDatabase* database = g_tls_file_database_new(certificate().c_str(), &error);
        if (database == nullptr) throw std::runtime_error(error->message);
        // The backend keeps its own reference, hence the unref that follows. The setting holds for
        // the whole process, not for one connection.
        g_tls_backend_set_default_database(g_tls_backend_get_default(), database);
        g_object_unref(database);
    }
    // A copy's destructor would reset the trust database while the first object still needs it.
    TrustedTls(const TrustedTls&) = delete;
    TrustedTls& operator=(const TrustedTls&) = delete;
    // Passing null brings back the system's own database, so later tests don't trust this
    // certificate.
    ~TrustedTls() { g_tls_backend_set_default_database(g_tls_backend_get_default(), nullptr); }

    fs::path certificate() const { return dir_.path() / "cert.pem"; }
    fs::path key() const { return dir_.path() / "key.pem"; }

private:
    TempDir dir_;
};

TEST_F(UpdateHardening, ARedirectFromHttpsToPlainHttpIsRefused) {
    // Declared before the HTTPS server, which gets its certificate and key files, and so destroyed
    // after it.
    const TrustedTls tls;
    // Serves the same root as the plain server, so one release folder can be reached through
    // either scheme.
    const ReleaseServer https(root->path(), {tls.certificate(), tls.key()});
    install_old_engine();

    // Over HTTPS, redirected within HTTPS: followed.
    const auto within = release([&](const Release& r) {
        // Only the "moved" subfolder holds files; the release folder itself has none. The update
        // can therefore succeed only if all three redirects are followed.
        Release(r.folder() / "moved", *trusted).publish(newer);
        // The list needs a single element type, so asset is passed as a C string beside the
        // literals and each becomes a std::string again.
        for (const std::string name : {"SHA2-256SUMS", "SHA2-256SUMS.sig", asset.c_str()}) {
            r.behave(name, R"({"redirect": ")" + https.url("https") + r.folder().filename().string() + "/moved/" +
                               name + R"("})");
        }
    });
    auto source = source_for(within);
    // The source is made for the plain server; replacing its base address moves it to HTTPS and
    // keeps the trusted key. The loop below reuses it in the same way.
    source.base_url = https.url("https") + within + "/";
    // This success shows that the certificate and redirects as such work, so the refusals below
    // can only come from the change of scheme.
    const auto answer = install_verified_engine(app, source);
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    EXPECT_EQ(*answer, new_version);

    // One file at a time is redirected, so each of the three downloads has to refuse by itself.
    for (const std::string name : {"SHA2-256SUMS", "SHA2-256SUMS.sig", asset.c_str()}) {
        SCOPED_TRACE(name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        const auto folder = release([&](const Release& r) {
            r.publish(engine_script("2026.03.03"));
            // The same file, over plain HTTP.
            r.behave(name, R"({"redirect": ")" + server->url("http") + r.folder().filename().string() + "/plain/" +
                               name + R"("})");
            // Signed with the trusted key and complete, so nothing but the plain transport gives a
            // reason to refuse it.
            Release(r.folder() / "plain", *trusted).publish(engine_script("2026.03.03"));
        });
        source.base_url = https.url("https") + folder + "/";

        expect_failure(install_verified_engine(app, source), errors::update_failed,
                       "download " + name + ": refused a redirect from HTTPS to plain HTTP");
        // The refusal has to come before the request: a client that fetched the file and then
        // rejected it would have left this path in the log.
        EXPECT_FALSE(requested("/" + folder + "/plain/" + name));
        expect_engine_in_use(managed_engine_path(), old_version);
        expect_no_leftovers();
    }
}

// gpgv exits 0 for a revoked or expired signing key; the update must refuse them all the same.
TEST_F(UpdateHardening, ASignatureByARevokedOrExpiredKeyOrThatExpiredIsRefused) {
    // Frozen ("!"): a clock that runs on from the faked time in each gpg run would find the key
    // made in one run "in the future" in the next.
    constexpr const char* past = "20200101T000000!";
    // The second key was made in 2020 with one day to live, so it has long expired. The third
    // never expires, so in its case only the signature's own one-day limit can have run out.
    SigningKey revoked;
    SigningKey expired_key("1d", past);
    SigningKey old_key("never", past);
    const struct {
        const char* name;
        // A reference, so that revoke() in the loop changes the key itself although the cases are
        // const.
        SigningKey& key;
        std::string signature_expiry;
        bool revoke;  // after signing: a revoked key signs nothing more
        std::string reason;
    } cases[] = {
        {"a revoked key", revoked, "", true, "the signing key has been revoked"},
        {"an expired key", expired_key, "", false, "the signing key has expired"},
        {"a signature that expired", old_key, "1d", false, "gpgv rejected the signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        const std::string folder = "key-" + std::to_string(next_folder++);
        // Put together by hand because release() signs with the suite's trusted key, while here
        // the case's key must sign and the signature may need an expiry.
        const Release published(root->path() / folder, c.key);
        published.put(asset, newer);
        // The line format of sha256sum: the hash, two spaces, the file name.
        published.put("SHA2-256SUMS", sha256_of(newer) + "  " + asset + "\n");
        c.key.sign(published.folder() / "SHA2-256SUMS", published.folder() / "SHA2-256SUMS.sig", false,
                   c.signature_expiry);
        if (c.revoke) c.key.revoke();

        expect_failure(install_verified_engine(app, test_support::release_source(*server, folder, c.key)),
                       errors::update_failed_unsafe, "verify SHA2-256SUMS.sig: gpgv rejected the signature");
        // Run a second time because expect_failure checks a single part of the details. This pass
        // looks for the reason; for the expired signature that is the same general text as above.
        const auto answer = install_verified_engine(app, test_support::release_source(*server, folder, c.key));
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().details.value_or("").find(c.reason), std::string::npos)
            << answer.error().details.value_or("");
        expect_engine_in_use(managed_engine_path(), old_version);
        expect_no_leftovers();
    }
}

// A signed asset that never answers --version, with a child of its own in its group.
std::string hanging_engine(const fs::path& pid_file) {
    // The shell writes the sleep's pid and then waits for it, so --version never returns. A
    // non-interactive shell leaves background jobs in its own process group; stopping only the
    // shell would leave the sleep running for 300 s.
    return "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file.string() + "'\nwait\n";
}

// The file can exist before the number is in it, so this retries until one can be read. If none
// ever comes the result is 0, which callers must not take for a process.
pid_t read_pid(const fs::path& file) {
    pid_t pid = 0;
    test_support::eventually([&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid);
    });
    return pid;
}

bool has_ended(pid_t pid) {
    const auto status = test_support::process_status(pid);
    // A killed child whose parent hasn't collected it stays in the process table as a zombie,
    // state 'Z'. It no longer runs, so it counts as ended.
    return !status || status->state == 'Z';
}

TEST_F(UpdateHardening, AnEngineThatNeverAnswersIsStoppedWithItsGroup) {
    install_old_engine();
    const TempDir scratch;
    const auto pid_file = scratch.path() / "child.pid";
    const auto folder = release([&](const Release& r) { r.publish(hanging_engine(pid_file)); });
    auto source = source_for(folder);
    source.version_timeout = std::chrono::seconds(2);

    expect_failure(install_verified_engine(app, source), errors::update_failed_unsafe,
                   "run " + test_support::machine_executable() + " --version: it did not end within 2 s");
    const pid_t child = read_pid(pid_file);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::eventually([&] { return has_ended(child); })) << "sleep " << child << " lives on";
    expect_engine_in_use(managed_engine_path(), old_version);
    expect_no_leftovers();
}

// A cancel reaches the update wherever it waits: a transfer that stalls, an engine that never
// answers. It answers cancelled and leaves the engine and the folder as they were.
TEST_F(UpdateHardening, ACancelEndsTheUpdateWhereverItWaits) {
    const TempDir scratch;
    const auto pid_file = scratch.path() / "child.pid";
    const struct {
        const char* name;
        std::function<void(const Release&)> publish;
        std::function<bool()> waiting;  // the update has reached the step that hangs
    } cases[] = {
        {"a stalled download",
         [&](const Release& r) {
             r.publish(newer);
             r.behave(asset, R"({"stall_after": 10})");
         },
         [&] { return requested("/cancel-0/" + asset); }},
        {"an engine that never answers", [&](const Release& r) { r.publish(hanging_engine(pid_file)); },
         [&] { return fs::exists(pid_file); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        // Named here rather than by release(), because the waiting check above has to know the
        // path in advance.
        const std::string folder = "cancel-" + std::to_string(index++);
        c.publish(Release(root->path() / folder, *trusted));
        auto source = source_for(folder);
        // Only the cancel may end it.
        source.stall_timeout = std::chrono::seconds(600);
        source.version_timeout = std::chrono::seconds(600);
        RuntimeState state;
        // update_engine takes no source, so the one it uses is replaced for the process. This has
        // to happen before the call and be undone after it.
        redirect_release_source(source);
        // update_engine blocks its caller, so the cancel must come from another thread. It is sent
        // only once the update has reached the step that hangs; an earlier one would test a
        // different moment.
        std::thread canceller([&] {
            test_support::eventually(c.waiting);
            EXPECT_TRUE(cancel_engine_update(state));
        });
        const auto answer = update_engine(app, state);
        // Joined before any ASSERT can return: destroying a thread that is still joinable ends the
        // whole process.
        canceller.join();
        // Put back before the assertions, so that a failing one doesn't leave later tests with
        // this source.
        redirect_release_source(official_release_source());

        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error(), make_error(errors::cancelled));
        expect_engine_in_use(managed_engine_path(), old_version);
        expect_no_leftovers();
        // The slot is free again, and a cancel now reaches nothing.
        EXPECT_TRUE(state.reserve_download());
        EXPECT_TRUE(cancel_engine_update(state));
    }
    // Written by the second case's engine. The cancel has to end the child it started as well, not
    // just the shell.
    const pid_t child = read_pid(pid_file);
    EXPECT_TRUE(test_support::eventually([&] { return has_ended(child); })) << "sleep " << child << " lives on";
}

TEST_F(UpdateHardening, ACancelWithNoUpdateRunningChangesNothing) {
    RuntimeState state;
    EXPECT_TRUE(cancel_engine_update(state));
    // Nor does it reach the next update.
    redirect_release_source(source_for("old"));
    // Uses the same state as the cancel above. Had that cancel been remembered, this update would
    // answer cancelled instead of the version.
    const auto answer = update_engine(app, state);
    redirect_release_source(official_release_source());
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    EXPECT_EQ(*answer, old_version);
}

// An engine that answers --version at once until `slow` exists, and then only after 40 s
// (telling so through `waiting`): it installs like any other and later takes its time.
std::string slow_once_told(const std::string& version, const fs::path& slow, const fs::path& waiting) {
    return "#!/bin/sh\nif [ -e '" + slow.string() + "' ]; then touch '" + waiting.string() +
           "'; sleep 40; fi\necho '" + version + "'\n";
}

// The listed release is the engine in use, which now takes 40 s over --version: the update
// asks it within the version limit, and a cancel ends it at once and frees the slot.
TEST_F(UpdateHardening, TheInstalledReleasesVersionRunHasALimitAndObeysCancel) {
    using namespace std::chrono_literals;
    using std::chrono::steady_clock;
    const TempDir scratch;
    const auto slow = scratch.path() / "slow";
    const auto waiting = scratch.path() / "waiting";
    const auto folder = release([&](const Release& r) { r.publish(slow_once_told(new_version, slow, waiting)); });
    auto source = source_for(folder);
    ASSERT_TRUE(install_verified_engine(app, source));
    write_file(slow, "");

    {
        SCOPED_TRACE("cancelled");
        source.version_timeout = 600s;
        RuntimeState state;
        const auto update = update_cancelled_when(source, state, [&] { return fs::exists(waiting); });
        ASSERT_FALSE(update.answer) << *update.answer;
        EXPECT_EQ(update.answer.error(), make_error(errors::cancelled));
        EXPECT_LT(update.after_cancel, 1s);
        // A download asked for right after is not refused as busy.
        EXPECT_TRUE(state.reserve_download());
    }
    {
        SCOPED_TRACE("at its limit");
        fs::remove(waiting);
        source.version_timeout = 2s;
        const auto start = steady_clock::now();
        expect_failure(install_verified_engine(app, source), errors::engine_missing, "it did not end within 2 s");
        EXPECT_LT(steady_clock::now() - start, 10s);
    }
    fs::remove(slow);
    expect_engine_in_use(managed_engine_path(), new_version);
    expect_no_leftovers();
}

// A release can only be measured against the engine in use when its version can be ordered;
// one that cannot is refused, never let through.
TEST_F(UpdateHardening, AReleaseWhoseVersionCannotBeOrderedIsRefused) {
    for (const std::string version : {"2020.01.01.99999999999999999999", "2026.10.26-1", "nightly", "2099.02.31"}) {
        SCOPED_TRACE(version);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        const auto folder = release([&](const Release& r) { r.publish(engine_script(version)); });
        expect_failure(install_verified_engine(app, source_for(folder)), errors::update_failed_unsafe,
                       "\"" + version + "\"");
        expect_engine_in_use(managed_engine_path(), old_version);
        expect_no_leftovers();
    }
}

// No genuine release is dated after the day it was signed. One that says so is refused, and an
// engine of such a date already in place (installed before this check) sets no floor: the
// genuine release after it still installs.
TEST_F(UpdateHardening, AReleaseDatedAfterItsSignatureNeverBlocksTheGenuineOnes) {
    install_old_engine();
    const auto far_ahead = release([&](const Release& r) { r.publish(engine_script("9999.12.31")); });
    expect_failure(install_verified_engine(app, source_for(far_ahead)), errors::update_failed_unsafe,
                   "9999.12.31, dated more than a day after its signature");
    expect_engine_in_use(managed_engine_path(), old_version);

    auto record = read_engine_record(managed_engine_path());
    ASSERT_TRUE(record);
    const fs::path executable = test_support::executable_of(managed_engine_path());
    write_file(executable, engine_script("9999.12.31"));
    fs::permissions(executable, fs::perms::owner_all);
    const auto stamp = engine_file_stamp(executable);
    ASSERT_TRUE(stamp);
    record->version = "9999.12.31";
    record->size = stamp->size;
    record->modified = stamp->modified;
    ASSERT_TRUE(write_engine_record(managed_engine_path(), *record));
    expect_engine_in_use(managed_engine_path(), "9999.12.31");

    const auto answer = install_verified_engine(app, source_for("newest"));
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    EXPECT_EQ(*answer, newest_version);
    expect_engine_in_use(managed_engine_path(), newest_version);
}

// Where the release's address names its tag on the way to the asset, as GitHub's does, the
// engine must report that version.
TEST_F(UpdateHardening, AReleaseThatNamesItsVersionMustHoldThatVersion) {
    const struct {
        const char* tag;
        bool installs;
    } cases[] = {{"2026.02.02.1", true}, {"2026.05.05", false}, {"nightly-build", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        const auto folder = release([&](const Release& r) {
            r.publish(newer);
            const fs::path tagged = fs::path("releases") / "download" / c.tag;
            fs::create_directories(r.folder() / tagged);
            fs::copy_file(r.folder() / asset, r.folder() / tagged / asset);
            r.behave(asset, nlohmann::json{{"redirect", "/" + r.folder().filename().string() + "/" +
                                                            (tagged / asset).string()}}.dump());
        });
        const auto answer = install_verified_engine(app, source_for(folder));
        if (c.installs) {
            ASSERT_TRUE(answer) << to_json(answer.error()).dump();
            EXPECT_EQ(*answer, new_version);
        } else {
            expect_failure(answer, errors::update_failed_unsafe,
                           std::string("it reports version ") + new_version + ", but its release is " + c.tag);
            expect_engine_in_use(managed_engine_path(), old_version);
        }
        expect_no_leftovers();
    }
}

// With no managed engine, the one beside the executable is the engine in use, and the floor.
TEST_F(UpdateHardening, WithoutAManagedEngineTheBundledOneIsTheFloor) {
    const struct {
        const char* version;
        bool installed;
    } cases[] = {
        {"2022.12.31", false},
        // Its own version in the official build is no rollback.
        {bundled_version, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        test_support::ScopedDataHome case_home;
        const auto folder = release([&](const Release& r) { r.publish(engine_script(c.version)); });
        const auto answer = install_verified_engine(app, source_for(folder));
        if (c.installed) {
            ASSERT_TRUE(answer) << to_json(answer.error()).dump();
            expect_engine_in_use(managed_engine_path(), c.version);
        } else {
            expect_failure(answer, errors::update_failed_unsafe,
                           std::string("it reports version ") + c.version +
                               ", older than the engine in use, version " + bundled_version);
            EXPECT_FALSE(usable_managed_engine());
            expect_engine_in_use(app_dir.path() / "yt-dlp", bundled_version);
        }
        expect_no_leftovers();
    }
}

// PATH with one folder put first, for as long as it lives.
class PathFirst {
public:
    explicit PathFirst(const fs::path& folder) {
        const char* inherited = std::getenv("PATH");
        if (inherited != nullptr) saved_ = inherited;
        ::setenv("PATH", (folder.string() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;
    ~PathFirst() {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    std::optional<std::string> saved_;
};

// gpgv held by a stop signal never ends by itself: the update gives it up at the signature's
// limit, or at once on a cancel, stops it, and keeps the engine in use.
TEST_F(UpdateHardening, AStoppedGpgvIsGivenUpAtItsLimitOrOnCancel) {
    using namespace std::chrono_literals;
    using std::chrono::steady_clock;
    install_old_engine();
    gchar* found = g_find_program_in_path("gpgv");
    ASSERT_NE(found, nullptr);
    const std::string real_gpgv = found;
    g_free(found);
    const TempDir wrapper;
    const auto pid_file = wrapper.path() / "gpgv.pid";
    write_file(wrapper.path() / "gpgv", "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nkill -STOP $$\nexec '" +
                                            real_gpgv + "' \"$@\"\n");
    fs::permissions(wrapper.path() / "gpgv", fs::perms::owner_all);
    const PathFirst path(wrapper.path());
    auto source = source_for("new");

    {
        SCOPED_TRACE("at its limit");
        source.signature_timeout = 2s;
        const auto start = steady_clock::now();
        expect_failure(install_verified_engine(app, source), errors::update_failed_unsafe,
                       "verify SHA2-256SUMS.sig: gpgv was stopped: it did not end within 2 s");
        EXPECT_LT(steady_clock::now() - start, 10s);
        const pid_t gpgv = read_pid(pid_file);
        EXPECT_TRUE(test_support::eventually([&] { return has_ended(gpgv); })) << "gpgv " << gpgv << " lives on";
        fs::remove(pid_file);
    }
    {
        SCOPED_TRACE("cancelled");
        source.signature_timeout = 600s;
        RuntimeState state;
        const auto update = update_cancelled_when(source, state, [&] { return fs::exists(pid_file); });
        ASSERT_FALSE(update.answer) << *update.answer;
        EXPECT_EQ(update.answer.error(), make_error(errors::cancelled));
        EXPECT_LT(update.after_cancel, 1s);
        const pid_t gpgv = read_pid(pid_file);
        EXPECT_TRUE(test_support::eventually([&] { return has_ended(gpgv); })) << "gpgv " << gpgv << " lives on";
        EXPECT_TRUE(state.reserve_download());
    }
    expect_engine_in_use(managed_engine_path(), old_version);
    expect_no_leftovers();
}

// What a killed update leaves: its partial download, scratch folder and half-written record.
void leave_killed_update_files(const fs::path& folder) {
    // Creates the engine folder too where it is missing. The suffixes are arbitrary, so a clean-up
    // has to recognise these files by the form of their names.
    fs::create_directories(folder / ".verify-0badf00d");
    write_file(folder / ".verify-0badf00d" / "SHA2-256SUMS", "x");
    write_file(folder / "yt-dlp.download-12345678", std::string(4096, 'e'));
    write_file(folder / "yt-dlp.json.tmp-3141592653", "{");
    write_file(folder / "yt-dlp.previous.json.tmp-27", "{");
}

// Must list the same names as leave_killed_update_files. The file inside the scratch folder needs
// no entry, as it goes with its folder.
const std::set<std::string> leftovers{".verify-0badf00d", "yt-dlp.download-12345678", "yt-dlp.json.tmp-3141592653",
                                      "yt-dlp.previous.json.tmp-27"};

TEST_F(UpdateHardening, AKilledUpdatesFilesGoAtTheNextUpdate) {
    install_old_engine();
    leave_killed_update_files(managed_engine_folder());
    // A name that no update uses: the clean-up may remove only what an update leaves, not empty
    // the folder.
    write_file(managed_engine_folder() / "notes.txt", "mine");

    const auto answer = install_verified_engine(app, source_for("new"));
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    for (const auto& name : leftovers) EXPECT_FALSE(engine_folder_names().count(name)) << name;
    EXPECT_TRUE(engine_folder_names().count("notes.txt"));
}

TEST_F(UpdateHardening, AKilledUpdatesFilesGoAtStartUnlessAnUpdateHoldsTheFolder) {
    install_old_engine();
    const fs::path folder = managed_engine_folder();
    leave_killed_update_files(folder);
    {
        // Another process updating now: flock(1) holds the same lock an update takes.
        TempDir scratch;
        const auto ready = scratch.path() / "held";
        // With --close the command doesn't inherit the lock, so flock alone holds it. flock starts
        // the command only once it has the lock, so the "held" file proves that the lock is taken.
        // exec turns the shell into the sleep, leaving one child to kill.
        const pid_t holder = test_support::stream_detail::spawn(
            {"flock", "--close", (folder.parent_path() / "engine.lock").string(), "sh", "-c",
             "touch '" + ready.string() + "'; exec sleep 300"});
        ASSERT_TRUE(test_support::eventually([&] { return fs::exists(ready); }));
        // With the lock held elsewhere this must leave everything: the files could belong to the
        // running update.
        remove_engine_update_leftovers();
        for (const auto& name : leftovers) EXPECT_TRUE(engine_folder_names().count(name)) << name;
        // The children are looked up while the holder lives; after its death they would have
        // another parent and not be found.
        for (const pid_t child : test_support::children_of(holder)) ::kill(child, SIGKILL);
        ::kill(holder, SIGKILL);
        // A kill returns before the process is gone. Waiting for its exit makes sure the lock is
        // released before the host starts.
        test_support::stream_detail::wait_exit(holder);
    }
    // The headless host's start, once nobody holds the folder.
    const auto executable = test_support::install_headless(app_dir.path());
    test_support::HeadlessProcess host(executable, {"XDG_DATA_HOME=" + data_home.path().string()});
    host.send(std::string(R"({"id":1,"cmd":"cancel_engine_update","args":{}})"));
    EXPECT_EQ(host.answer(1).dump(), R"({"id":1,"ok":null})");
    // The folder is read only after the host has ended, so its start-up work can't still be under
    // way.
    EXPECT_EQ(host.finish(), 0);
    for (const auto& name : leftovers) EXPECT_FALSE(engine_folder_names().count(name)) << name;
    expect_engine_in_use(managed_engine_path(), old_version);
}

// The start's sweep takes its own names only, in their exact shapes, and a leftover tree of
// any depth goes with a desktop's small open-file limit.
TEST_F(UpdateHardening, TheSweepTakesOnlyTheUpdatesOwnNames) {
    install_old_engine();
    ASSERT_TRUE(install_verified_engine(app, source_for("new")));
    const fs::path folder = managed_engine_folder();
    const std::set<std::string> own{"yt-dlp.unpack-0123abcd", "yt-dlp-2025.05.05", "yt-dlp-2025.06.06.2-89abcdef",
                                    "yt-dlp.download-00ff00ff"};
    test_support::make_deep_tree(folder / "yt-dlp.unpack-0123abcd", 100'000);
    fs::create_directories(folder / "yt-dlp-2025.05.05" / "_internal");
    fs::create_directories(folder / "yt-dlp-2025.06.06.2-89abcdef");
    write_file(folder / "yt-dlp.download-00ff00ff", "partial");
    const std::set<std::string> users{"yt-dlp-notes.txt", "yt-dlp-userfolder", "backup.json.tmp-old",
                                      "yt-dlp.download-mine.txt", "yt-dlp-2025.05.05.bak", "yt-dlp-2025.02.30",
                                      ".verify-me", "yt-dlp.json.tmp-copy"};
    for (const auto& name : users) write_file(folder / name, "mine");
    fs::remove(folder / "yt-dlp-userfolder");
    fs::create_directories(folder / "yt-dlp-userfolder");
    write_file(folder / "yt-dlp-userfolder" / "letter.txt", "mine");
    {
        const test_support::ScopedOpenFileLimit desktop(256);
        remove_engine_update_leftovers();
    }
    const auto names = engine_folder_names();
    for (const auto& name : own) EXPECT_FALSE(names.count(name)) << "left behind: " << name;
    for (const auto& name : users) EXPECT_TRUE(names.count(name)) << "taken: " << name;
    EXPECT_TRUE(fs::exists(folder / "yt-dlp-userfolder" / "letter.txt"));
    expect_engine_in_use(managed_engine_path(), new_version);
}

// A record that cannot be read, or names no engine that runs, falls back to the engine beside
// it or the bundled one; the sweep at the next start then keeps every release folder, so the
// engine the record stood for is still there for the next update to find.
TEST_F(UpdateHardening, ATamperedRecordNeverCostsTheEngineItNamed) {
    const struct {
        const char* name;
        std::function<void(const fs::path& record)> tamper;
    } cases[] = {
        {"garbage", [](const fs::path& r) { write_file(r, "\x01garbage{"); }},
        {"a climbing folder",
         [](const fs::path& r) {
             auto record = nlohmann::json::parse(test_support::read_text_file(r));
             record["folder"] = "..";
             write_file(r, record.dump());
         }},
        {"an absolute folder",
         [](const fs::path& r) {
             auto record = nlohmann::json::parse(test_support::read_text_file(r));
             record["folder"] = "/bin";
             write_file(r, record.dump());
         }},
        {"a missing folder",
         [](const fs::path& r) {
             auto record = nlohmann::json::parse(test_support::read_text_file(r));
             record["folder"] = "yt-dlp-2026.09.09";
             write_file(r, record.dump());
         }},
        {"too large", [](const fs::path& r) { write_file(r, std::string(200'000, ' ') + "{}"); }},
        {"a FIFO",
         [](const fs::path& r) {
             fs::remove(r);
             ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        ASSERT_TRUE(install_verified_engine(app, source_for("new")));
        const auto installed = read_engine_record(managed_engine_path());
        ASSERT_TRUE(installed);
        const auto previous = read_engine_record(previous_engine_path());
        ASSERT_TRUE(previous);
        c.tamper(record_path(managed_engine_path()));
        ASSERT_TRUE(engine_command(app));

        remove_engine_update_leftovers();

        EXPECT_TRUE(fs::is_directory(managed_engine_folder() / installed->folder));
        EXPECT_TRUE(fs::is_directory(managed_engine_folder() / previous->folder));
        expect_engine_in_use(previous_engine_path(), old_version);
    }
}

// Two processes updating at once take turns: both answer the version in use, only one says it
// installed it, and the engine that was in use before stays as the fallback.
TEST_F(UpdateHardening, TwoProcessesUpdatingAtOnceTakeTurns) {
    install_old_engine();
    const auto folder = release([&](const Release& r) {
        r.publish(newer);
        // Both are well into their download before either could finish it.
        r.behave(asset, R"({"delay": 1})");
    });
    const TempDir scratch;
    write_file(scratch.path() / "key.asc", trusted->armored());
    const auto program = fs::path(TOVRA_BINARY_DIR) / "tests" / "tovra-test-update-once";
    std::vector<std::pair<pid_t, test_support::stream_detail::Pipe>> runs;
    for (int i = 0; i < 2; ++i) {
        auto out = test_support::stream_detail::make_pipe();
        const pid_t pid = test_support::stream_detail::spawn(
            {program.string(), source_for(folder).base_url, (scratch.path() / "key.asc").string(),
             trusted->fingerprint(), app_dir.path().string()},
            out.write_end.get());
        out.write_end.reset();
        runs.emplace_back(pid, std::move(out));
    }
    // Only the one that put the new engine in place says "installed"; the other, which waited
    // for it, finds it there.
    std::multiset<std::string> outcomes;
    for (auto& [pid, out] : runs) {
        const std::string said = test_support::stream_detail::read_all(out.read_end.get());
        EXPECT_EQ(test_support::stream_detail::wait_exit(pid), 0) << said;
        const auto answer = nlohmann::json::parse(said, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << said;
        EXPECT_EQ(answer.value("version", nlohmann::json()), new_version) << said;
        outcomes.insert(answer.value("outcome", ""));
    }
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"installed", "unchanged"}));
    expect_engine_in_use(managed_engine_path(), new_version);
    EXPECT_EQ(test_support::read_text_file(test_support::executable_of(previous_engine_path())), engine_script(old_version));
    EXPECT_TRUE(usable_engine_record(previous_engine_path()));
    expect_no_leftovers();
}

// Opening a FIFO for reading normally blocks until a writer opens it, and here none ever does. The
// name must be free, since mkfifo fails on an existing one.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// Whatever sits at the engine folder's own names is never read as a record, never waited on,
// never aborts the process, and, unless it is a folder, is replaced by the next update.
TEST_F(UpdateHardening, OddFilesAtTheEngineFoldersNamesAreReplaced) {
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> place;
        // The fallback afterwards: with its record unreadable the current engine is not in
        // use, so the one in use (the fallback) stays the fallback.
        const char* fallback;
    } cases[] = {
        {"a FIFO as the record",
         [](const fs::path& f) {
             fs::remove(f / "yt-dlp.json");
             make_fifo(f / "yt-dlp.json");
         },
         old_version},
        {"a deeply nested record", [](const fs::path& f) { write_file(f / "yt-dlp.json", std::string(100000, '[')); },
         old_version},
        {"a FIFO as the fallback's record",
         [](const fs::path& f) {
             fs::remove(f / "yt-dlp.previous.json");
             make_fifo(f / "yt-dlp.previous.json");
         },
         new_version},
        {"a link as the lock",
         [](const fs::path& f) {
             fs::remove(f.parent_path() / "engine.lock");
             fs::create_symlink(f / "yt-dlp.json", f.parent_path() / "engine.lock");
         },
         new_version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        ASSERT_TRUE(install_verified_engine(app, source_for("new")));
        c.place(managed_engine_folder());

        // Reading the engine's state neither waits nor throws.
        (void)read_engine_record(managed_engine_path());
        (void)read_engine_record(previous_engine_path());
        ASSERT_TRUE(engine_command(app));

        const auto answer = install_verified_engine(app, source_for("newest"));
        ASSERT_TRUE(answer) << to_json(answer.error()).dump();
        EXPECT_EQ(*answer, newest_version);
        expect_engine_in_use(managed_engine_path(), newest_version);
        EXPECT_EQ(test_support::read_text_file(test_support::executable_of(previous_engine_path())), engine_script(c.fallback));
        EXPECT_TRUE(usable_engine_record(previous_engine_path()));
        expect_no_leftovers();
    }
}

// A folder at a lock's or a record's name may hold anybody's files: it is never removed, and
// the update that needs the name says what is in its way.
TEST_F(UpdateHardening, AFolderAtALockOrRecordNameIsKeptAndNamed) {
    const struct {
        const char* name;
        fs::path (*at)(const fs::path& folder);
    } cases[] = {
        {"yt-dlp.json", [](const fs::path& f) { return f / "yt-dlp.json"; }},
        {"yt-dlp.previous.json", [](const fs::path& f) { return f / "yt-dlp.previous.json"; }},
        {"yt-dlp.previous", [](const fs::path& f) { return f / "yt-dlp.previous"; }},
        {"engine.lock", [](const fs::path& f) { return f.parent_path() / "engine.lock"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedDataHome case_home;
        install_old_engine();
        ASSERT_TRUE(install_verified_engine(app, source_for("new")));
        const fs::path at = c.at(managed_engine_folder());
        fs::remove(at);
        fs::create_directories(at / "inner");
        write_file(at / "inner" / "letter.txt", "mine");

        const auto answer = install_verified_engine(app, source_for("newest"));
        ASSERT_FALSE(answer) << *answer;
        EXPECT_NE(answer.error().details.value_or("").find(at.string() + " is a folder"), std::string::npos)
            << to_json(answer.error()).dump();
        remove_engine_update_leftovers();
        EXPECT_EQ(test_support::read_text_file(at / "inner" / "letter.txt"), "mine");
        ASSERT_TRUE(engine_command(app));
    }
}

// The headless host answers get_app_status with a FIFO or folder as the engine's record.
TEST_F(UpdateHardening, TheHostAnswersWithOddFilesAsTheRecord) {
    const auto executable = test_support::install_headless(app_dir.path());
    write_file(app_dir.path() / "yt-dlp", engine_script(bundled_version));
    fs::permissions(app_dir.path() / "yt-dlp", fs::perms::owner_all);
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        test_support::ScopedDataHome case_home;
        // A single install into an empty data home leaves no earlier managed engine to fall back
        // on, so with its record spoilt the next choice is the bundled one.
        install_old_engine();
        fs::remove(managed_engine_folder() / "yt-dlp.json");
        if (fifo) {
            make_fifo(managed_engine_folder() / "yt-dlp.json");
        } else {
            fs::create_directories(managed_engine_folder() / "yt-dlp.json" / "inner");
        }
        // The host is a separate process and is given this case's data home, not the fixture's,
        // which has no spoilt record.
        test_support::HeadlessProcess host(executable, {"XDG_DATA_HOME=" + case_home.path().string()});
        host.send(std::string(R"({"id":1,"cmd":"get_app_status","args":{}})"));
        const auto answer = host.answer(1);
        EXPECT_EQ(host.finish(), 0);
        // The unrecorded current engine is passed over for the one beside the executable.
        EXPECT_EQ(answer["ok"]["engineVersion"], bundled_version) << answer.dump();
    }
}

}  // namespace
}  // namespace tovra
