/*
 * Runs install_verified_engine against signed releases served by a local test server, then checks
 * the answer and which engine the application would run afterwards. A test publishes a release
 * folder under the suite's shared root, builds a ReleaseSource for it and starts the update. The
 * release "old" is published once and serves as the starting engine of several tests, while the
 * data home and the application folder are new for each test. A refused update must leave the
 * engine that ran before in use, be it an installed one or the bundled one. Published folders and
 * the request log outlive a single test, so folder names must differ and requests are counted from
 * a mark.
 */
#include "supply/verified_update.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/data_home.h"
#include "../support/fake_engine.h"
#include "../support/release_fixture.h"
#include "engine/engine_update.h"
#include "engine/job_state.h"
#include "supply/managed_engine.h"
#include "supply/release_files.h"
#include "supply/tool_runner.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using test_support::Release;
using test_support::ReleaseServer;
using test_support::SigningKey;
using test_support::TempDir;
using test_support::TestApp;
using test_support::executable_of;
using test_support::one_folder_archive;
using test_support::sha256_of;
using test_support::write_file;
// Computed for the machine running the tests; the cases publish, list and expect this same name,
// so none of them spells out an architecture.
const std::string asset = test_support::machine_asset();

// The order matters: bundled < old < new. The table also uses 2025.12.12, which is newer than the
// bundled engine but older than the installed one, so only a comparison with the engine in use
// refuses it.
constexpr const char* bundled_version = "2023.03.04";
constexpr const char* old_version = "2026.01.01";
constexpr const char* new_version = "2026.02.02.1";

// Prints the version whatever its arguments are, so it answers --version. Tests rebuild the same
// text to compute expected hashes; adding a shell comment such as "# rebuilt" changes the hash but
// not the version printed.
std::string engine_script(const std::string& version) { return "#!/bin/sh\necho '" + version + "'\n"; }

// Writes to stderr and exits with 1, so the error details can be checked for both the exit code
// and the engine's own message.
const std::string failing_engine = "#!/bin/sh\necho 'ImportError: no module named yt_dlp' >&2\nexit 1\n";

class VerifiedUpdate : public test_support::SignedReleaseSuite<VerifiedUpdate> {
protected:
    // The base goes first because root and trusted are used below. Several tests install from
    // "old", so no test may change that folder.
    static void SetUpTestSuite() {
        SignedReleaseSuite::SetUpTestSuite();
        stranger = new SigningKey;
        Release(root->path() / "old", *trusted).publish(engine_script(old_version));
    }
    static void TearDownTestSuite() {
        delete stranger;
        stranger = nullptr;
        SignedReleaseSuite::TearDownTestSuite();
    }

    // app_dir is a new, empty folder for each test, so the bundled engine has to be written again
    // each time.
    void SetUp() override { install_bundled(); }

    void install_bundled() { write_executable(app_dir.path() / "yt-dlp", engine_script(bundled_version)); }
    static void write_executable(const fs::path& path, const std::string& script) {
        write_file(path, script);
        // Replaces the mode with read, write and execute for the owner; a freshly written file
        // would not be executable.
        fs::permissions(path, fs::perms::owner_all);
    }

    // Returned by value, so a test can change the key, URL or size limit without touching the next
    // test's source.
    ReleaseSource source_for(const std::string& folder_name) const {
        return test_support::release_source(*server, folder_name, *trusted);
    }

    // The old release installed through the update itself, as a user would have it.
    void install_old_engine() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and reports its own failures too.
        const auto installed = install_verified_engine(app, source_for("old"));
        ASSERT_TRUE(installed) << to_json(installed.error()).dump();
        ASSERT_EQ(*installed, old_version);
    }

    // Reads the server's log from the start on each call. The log grows over the whole suite, so
    // callers take the size first and look only at what was added. A log that cannot be opened
    // gives an empty list.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream log(root->path() / "requests.log");
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    // Only the engines and their records stay in the engine folder.
    void expect_no_leftovers() const {
        const auto allowed = test_support::kept_engine_folder_names();
        std::error_code ignored;
        // A folder that was never created has nothing left in it, and directory_iterator would
        // throw on it.
        if (!fs::is_directory(managed_engine_folder(), ignored)) return;
        // Looks at the direct entries only; what lies inside an engine's own folder is not
        // checked.
        for (const auto& entry : fs::directory_iterator(managed_engine_folder())) {
            EXPECT_TRUE(allowed.count(entry.path().filename().string())) << "left behind: " << entry.path();
        }
    }

    // Which engine engine_command picks, and what that engine says when run.
    void expect_engine_in_use(const fs::path& program, const std::string& version) const {
        // The path is checked as well as the version, since a copy of the same engine in another
        // place would report the same version.
        const auto command = engine_command(app);
        ASSERT_TRUE(command) << to_json(command.error()).dump();
        EXPECT_EQ(command->program, executable_of(program));
        const auto reported = engine_version(app);
        ASSERT_TRUE(reported) << to_json(reported.error()).dump();
        EXPECT_EQ(*reported, version);
    }

    // A second key pair, for signatures that are well formed but not made by the trusted key.
    // Created and deleted with the suite.
    static inline SigningKey* stranger = nullptr;

    // Members are built in this order: app takes its path from app_dir, so app_dir must stay above
    // it.
    test_support::ScopedDataHome data_home;
    TempDir app_dir;
    TestApp app{app_dir.path()};
};

// Rows are filled by position, so the order of the fields is part of the table. Rows that expect
// success stop after `answer` and leave the rest at their defaults.
struct UpdateCase {
    const char* name;
    // Also decides which engine must still run after a failure: old_version from the engine
    // folder, or the bundled one.
    bool old_engine_installed;
    std::function<void(const Release&)> publish;
    std::optional<std::string> answer;  // the version answered; nothing: the update fails
    CatalogueEntry error{};
    std::string details_part{};  // the step named in the details
    // Changes the source after it is built and before the update starts; left empty, the source is
    // used as it is.
    std::function<void(ReleaseSource&)> adjust{};
};

// Every row goes through the same steps: a fresh data home, the old engine if asked for, publish,
// adjust, update, then the checks for success or failure.
TEST_F(VerifiedUpdate, EachReleaseEndsWithAWorkingEngine) {
    const std::string newer = engine_script(new_version);
    const UpdateCase cases[] = {
        {"a newer release replaces the installed engine", true, [&](const Release& r) { r.publish(newer); },
         new_version},
        {"a release signed in armour", true,
         [&](const Release& r) {
             r.put(asset, one_folder_archive(newer));
             // Besides the armour, the line has the " *" marker and a CRLF ending, so the list
             // reader must accept both and still find the bare asset name.
             r.list(sha256_of(one_folder_archive(newer)) + " *" + asset + "\r\n", nullptr, /*armor=*/true);
         },
         new_version},
        {"every file behind a redirect", true,
         [&](const Release& r) {
             // For a folder named case-2 this gives "/case-2/moved/". The release is published
             // only there, so the update succeeds only if it follows the redirect for each of the
             // three files.
             const std::string moved = "/" + r.folder().filename().string() + "/moved/";
             Release(r.folder() / "moved", *trusted).publish(newer);
             // asset.c_str() keeps the braced list to one type, const char*; with a std::string
             // among the literals its type could not be deduced.
             for (const std::string name : {"SHA2-256SUMS", "SHA2-256SUMS.sig", asset.c_str()}) {
                 // The pieces join into JSON such as {"redirect": "/case-2/moved/SHA2-256SUMS"}.
                 r.behave(name, R"({"redirect": ")" + moved + name + R"("})");
             }
         },
         new_version},
        {"a list changed after signing", true,
         [&](const Release& r) {
             r.publish(newer);
             // The added line is well formed and the asset's own line stays correct, so nothing
             // but the signature shows the change.
             std::ofstream(r.folder() / "SHA2-256SUMS", std::ios::app) << sha256_of("x") << "  extra\n";
         },
         std::nullopt, errors::update_failed_unsafe, "verify SHA2-256SUMS.sig: gpgv rejected the signature"},
        {"a list signed by an unknown key", true,
         [&](const Release& r) {
             r.put(asset, one_folder_archive(newer));
             // The hash and the name are right; only the signer is wrong, and gpgv is given the
             // trusted key alone.
             r.list(sha256_of(one_folder_archive(newer)) + "  " + asset + "\n", stranger);
         },
         std::nullopt, errors::update_failed_unsafe, "verify SHA2-256SUMS.sig: gpgv rejected the signature"},
        {"a valid signature by a key that is not the pinned one", true,
         [&](const Release& r) {
             r.put(asset, one_folder_archive(newer));
             // Signed as in the case before, but `adjust` hands over the stranger's public key as
             // well. gpgv then accepts the signature, and the refusal has to come from the
             // separate check of which key made it.
             r.list(sha256_of(one_folder_archive(newer)) + "  " + asset + "\n", stranger);
         },
         std::nullopt, errors::update_failed_unsafe, "verify SHA2-256SUMS.sig: the signature is not by the key",
         [](ReleaseSource& s) { s.armored_key = stranger->armored(); }},
        {"no signature", true,
         [&](const Release& r) {
             r.publish(newer);
             // A file that is absent counts as a failed download, not as an unsafe release, hence
             // update_failed without the "unsafe".
             fs::remove(r.folder() / "SHA2-256SUMS.sig");
         },
         std::nullopt, errors::update_failed, "download SHA2-256SUMS.sig: HTTP 404"},
        {"an asset that does not match its checksum", true,
         [&](const Release& r) {
             r.publish(newer);
             // Swapped after the list was signed. The new content is not even an archive, so the
             // expected checksum error also shows that the hash is checked before unpacking.
             r.put(asset, engine_script("2026.03.03"));
         },
         std::nullopt, errors::update_failed_unsafe, "check " + asset + ": its SHA-256 is"},
        {"no line for this machine's asset", true,
         [&](const Release& r) {
             // The single file is listed, but the update takes only the one-folder archive.
             const std::string executable = test_support::machine_executable();
             r.put(asset, one_folder_archive(newer));
             // Three near misses: the single file, another archive built on its name, and the
             // asset's name with an "x" in front. Only a match of the whole name may count.
             r.list(sha256_of(newer) + "  " + executable + "\n" + sha256_of(newer) + "  " + executable +
                    "_aarch64.zip\n" + sha256_of(newer) + "  x" + asset + "\n");
         },
         std::nullopt, errors::update_failed_unsafe, "read SHA2-256SUMS: it has no line for " + asset},
        {"a missing asset", true,
         [&](const Release& r) {
             r.publish(newer);
             fs::remove(r.folder() / asset);
         },
         std::nullopt, errors::update_failed, "download " + asset + ": HTTP 404"},
        {"an asset cut short", true,
         [&](const Release& r) {
             r.publish(newer);
             r.behave(asset, R"({"truncate": 10})");
         },
         std::nullopt, errors::update_failed, "download " + asset + ":"},
        {"an asset that stalls", true,
         [&](const Release& r) {
             r.publish(newer);
             r.behave(asset, R"({"stall_after": 10})");
         },
         std::nullopt, errors::update_failed, "download " + asset + ": Socket I/O timed out"},
        {"an asset larger than allowed", true, [&](const Release& r) { r.publish(newer); }, std::nullopt,
         errors::update_failed, "download " + asset + ": the answer announces",
         [](ReleaseSource& s) { s.max_asset_bytes = 16; }},
        {"an asset sent in chunks", true,
         [&](const Release& r) {
             r.publish(newer);
             r.behave(asset, R"({"chunked": true})");
         },
         new_version},
        {"an asset in chunks beyond the size allowed", true,
         [&](const Release& r) {
             r.publish(newer);
             // Chunked answers carry no length in advance, so the limit of 16 bytes can be
             // enforced only by counting what arrives; the case with a known length is refused on
             // the announced size.
             r.behave(asset, R"({"chunked": true})");
         },
         std::nullopt, errors::update_failed, "download " + asset + ": the answer is longer than",
         [](ReleaseSource& s) { s.max_asset_bytes = 16; }},
        {"an asset whose --version fails", true, [&](const Release& r) { r.publish(failing_engine); }, std::nullopt,
         errors::update_failed_unsafe, "run " + test_support::machine_executable() + " --version: it ended with exit code 1: ImportError"},
        {"an asset that prints no release version", true,
         [&](const Release& r) { r.publish(engine_script("yt-dlp nightly")); }, std::nullopt,
         errors::update_failed_unsafe, "not a release version"},
        {"an older signed release", true, [&](const Release& r) { r.publish(engine_script("2025.12.12")); },
         std::nullopt, errors::update_failed_unsafe,
         "it reports version 2025.12.12, older than the engine in use, version " + std::string(old_version)},
        {"the same version with another hash", true,
         [&](const Release& r) { r.publish(engine_script(old_version) + "# rebuilt\n"); }, std::nullopt,
         errors::update_failed_unsafe, "the version of the engine in use, but its SHA-256 is"},
        {"the first update, with no engine installed yet", false, [&](const Release& r) { r.publish(newer); },
         new_version},
        {"a first update that fails", false, [&](const Release& r) { r.publish(failing_engine); }, std::nullopt,
         errors::update_failed_unsafe, "run " + test_support::machine_executable() + " --version"},
    };
    // Gives each row its own folder, case-0, case-1 and so on, because the server's root is shared
    // and keeps earlier rows' files.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes over from the fixture's data home for one round and puts it back at the end, so no
        // row sees an engine installed by the row before.
        test_support::ScopedDataHome case_home;
        if (c.old_engine_installed) install_old_engine();
        const std::string folder = "case-" + std::to_string(index++);
        c.publish(Release(root->path() / folder, *trusted));
        auto source = source_for(folder);
        if (c.adjust) c.adjust(source);

        const auto answer = install_verified_engine(app, source);

        if (c.answer) {
            // A failed ASSERT ends the whole test, so later rows do not run; a failed EXPECT lets
            // them go on.
            ASSERT_TRUE(answer) << to_json(answer.error()).dump();
            EXPECT_EQ(*answer, *c.answer);
            expect_engine_in_use(managed_engine_path(), *c.answer);
        } else {
            ASSERT_FALSE(answer) << *answer;
            EXPECT_EQ(answer.error().code, c.error.code);
            EXPECT_EQ(answer.error().message, c.error.message);
            // Missing details become an empty text, in which the expected step is not found, so
            // the check fails instead of reading an empty optional.
            EXPECT_NE(answer.error().details.value_or("").find(c.details_part), std::string::npos)
                << answer.error().details.value_or("");
            if (c.old_engine_installed) {
                expect_engine_in_use(managed_engine_path(), old_version);
            } else {
                expect_engine_in_use(app_dir.path() / "yt-dlp", bundled_version);
            }
        }
        expect_no_leftovers();
    }
}

TEST_F(VerifiedUpdate, TheInstalledReleaseIsNotFetchedAgain) {
    install_old_engine();
    // Taken after the first install, so that install's own requests are left out of the
    // comparison.
    const auto before = requests().size();
    const auto answer = install_verified_engine(app, source_for("old"));
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    EXPECT_EQ(*answer, old_version);
    const auto after = requests();
    // The list and its signature are still fetched, because they tell which hash the release has;
    // the asset is not, as that hash is already installed.
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
              (std::vector<std::string>{"/old/SHA2-256SUMS", "/old/SHA2-256SUMS.sig"}));
    expect_engine_in_use(managed_engine_path(), old_version);
    expect_no_leftovers();
}

TEST_F(VerifiedUpdate, TheReplacedEngineStaysAsTheFallback) {
    install_old_engine();
    const Release release(root->path() / "fallback", *trusted);
    release.publish(engine_script(new_version));
    const auto answer = install_verified_engine(app, source_for("fallback"));
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();

    const auto record = read_engine_record(managed_engine_path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, new_version);
    // The recorded hash is that of the downloaded archive, not of the executable unpacked from it.
    EXPECT_EQ(record->sha256, sha256_of(one_folder_archive(engine_script(new_version))));
    EXPECT_EQ(record->source_url, source_for("fallback").base_url + asset);
    EXPECT_EQ(record->form, EngineForm::folder);
    EXPECT_EQ(record->folder, std::string("yt-dlp-") + new_version);
    EXPECT_EQ(test_support::read_text_file(executable_of(previous_engine_path())), engine_script(old_version));

    // The new engine damaged after the install: the previous one takes over.
    std::ofstream(executable_of(managed_engine_path()), std::ios::app) << "# changed\n";
    // The added line is a shell comment, so the script would still run and print the new version.
    // Only its difference from the record can make the previous engine take over.
    expect_engine_in_use(previous_engine_path(), old_version);
}

// The current engine is unusable, so yt-dlp.previous runs; the next install must keep that
// engine as its fallback, not the damaged one.
TEST_F(VerifiedUpdate, AnInstallWhileTheFallbackRunsKeepsThatOne) {
    install_old_engine();
    const Release release(root->path() / "blocked", *trusted);
    release.publish(engine_script(new_version));
    const auto answer = install_verified_engine(app, source_for("blocked"));
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    std::ofstream(executable_of(managed_engine_path()), std::ios::app) << "# damaged\n";
    expect_engine_in_use(previous_engine_path(), old_version);

    const Release newest(root->path() / "newest", *trusted);
    newest.publish(engine_script("2026.03.03"));
    const auto installed = install_verified_engine(app, source_for("newest"));
    ASSERT_TRUE(installed) << to_json(installed.error()).dump();
    expect_engine_in_use(managed_engine_path(), "2026.03.03");
    // Had the switch simply moved the current engine into the previous place, this would be
    // new_version, the damaged one.
    EXPECT_EQ(read_engine_record(previous_engine_path())->version, old_version);
    // The damaged folder is named by no record any more, and went with the switch.
    EXPECT_FALSE(fs::exists(managed_engine_folder() / (std::string("yt-dlp-") + new_version)));
    expect_no_leftovers();
    expect_engine_in_use(managed_engine_path(), "2026.03.03");
}

TEST_F(VerifiedUpdate, AnEngineFolderThatCannotBeCreatedLeavesTheBundledEngine) {
    // A regular file where the folder belongs stops even root, unlike permission bits.
    write_file(data_home.path() / "tovra", "not a folder");
    const auto answer = install_verified_engine(app, source_for("old"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, errors::update_failed.code);
    EXPECT_EQ(answer.error().message, errors::update_failed.message);
    EXPECT_NE(answer.error().details.value_or("").find("create the engine folder"), std::string::npos)
        << answer.error().details.value_or("");
    expect_engine_in_use(app_dir.path() / "yt-dlp", bundled_version);
    // The update must not clear the way by deleting or overwriting a file it did not make.
    EXPECT_EQ(test_support::read_text_file(data_home.path() / "tovra"), "not a folder");
}

TEST_F(VerifiedUpdate, TheUpdateCommandInstallsFromTheRedirectedRelease) {
    redirect_release_source(source_for("old"));
    RuntimeState state;
    const auto answer = update_engine(app, state);
    // The redirect outlasts this test, so it is undone before the first ASSERT, which could
    // otherwise return early and leave later tests on the wrong source.
    redirect_release_source(official_release_source());
    ASSERT_TRUE(answer) << to_json(answer.error()).dump();
    EXPECT_EQ(*answer, old_version);
    expect_engine_in_use(managed_engine_path(), old_version);
}

TEST_F(VerifiedUpdate, WithoutTheApplicationFolderNothingIsFetched) {
    const auto before = requests().size();
    const auto answer = install_verified_engine(TestApp::without_directory("readlink failed"), source_for("old"));
    ASSERT_FALSE(answer);
    // Compares the whole error, so the reason given by the application must arrive unchanged.
    EXPECT_EQ(answer.error(), make_error(errors::engine_missing, "readlink failed"));
    EXPECT_EQ(requests().size(), before);
    EXPECT_FALSE(fs::exists(managed_engine_folder()));
}

TEST_F(VerifiedUpdate, AServerWithAnUntrustedCertificateIsRefused) {
    const TempDir tls;
    const auto certificate = tls.path() / "cert.pem";
    const auto key = tls.path() / "key.pem";
    const auto made = test_support::stream_detail::run_capture(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", certificate.string()});
    ASSERT_EQ(made.exit_status, 0);
    // Serves the same root as the plain server, so the release itself is valid and only the
    // connection differs.
    const ReleaseServer https(root->path(), {certificate, key});
    auto source = source_for("old");
    source.base_url = https.url("https") + "old/";

    const auto answer = install_verified_engine(app, source);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, errors::update_failed.code);
    // The very first download must fail; a later step in the details would mean that data had been
    // accepted over this connection.
    EXPECT_NE(answer.error().details.value_or("").find("download SHA2-256SUMS: Unacceptable TLS certificate"),
              std::string::npos)
        << answer.error().details.value_or("");
    expect_engine_in_use(app_dir.path() / "yt-dlp", bundled_version);
    expect_no_leftovers();
}

}  // namespace
}  // namespace tovra
