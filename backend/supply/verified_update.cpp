#include "supply/verified_update.h"

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "supply/archive_unpacking.h"
#include "supply/check_schedule.h"
#include "supply/engine_folder_lock.h"
#include "platform/limited_run.h"
#include "supply/managed_engine.h"
#include "supply/release_files.h"
#include "supply/release_verification.h"
#include "supply/rollback_guard.h"
#include "supply/update_leftovers.h"
#include "supply/tool_runner.h"
#include "platform/http_download.h"
#include "platform/os_error.h"
#include "platform/regular_file.h"
#include "platform/tree_removal.h"
#include "supply/release_dates.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Two updates at once would race for the previous engine's slot; the second one waits and
// then finds the engine up to date. The folder lock does the same across processes.
std::mutex install_lock;

bool is_cancelled(const CancelFlag* cancel) { return cancel != nullptr && cancel->is_set(); }

AppError failed(std::string step, const std::string& reason) {
    return make_error(errors::update_failed, std::move(step) + ": " + reason);
}

// The download was refused by one of the checks that make the update safe.
AppError refused(std::string step, const std::string& reason) {
    return make_error(errors::update_failed_unsafe, std::move(step) + ": " + reason);
}

std::string random_suffix() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
    return text;
}

// Removes a file or folder tree when it goes out of scope, unless kept.
class TemporaryPath {
public:
    TemporaryPath() = default;
    explicit TemporaryPath(fs::path path) : path_(std::move(path)) {}
    TemporaryPath(TemporaryPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryPath& operator=(TemporaryPath&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    ~TemporaryPath() { remove(); }
    const fs::path& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    void remove() {
        // However deep a refused archive nested its folders.
        if (!path_.empty()) (void)platform::remove_tree(path_);
    }

    fs::path path_;
};

Expected<fs::path, std::string> make_private_folder(const fs::path& parent, const std::string& prefix) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = parent / (prefix + random_suffix());
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            return candidate;
        }
        if (error) return fail(error.message());
    }
    return fail(std::string("no free name for a folder"));
}

Expected<Done, std::string> write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail("cannot write " + path.string());
    return Done{};
}

class Sha256 {
public:
    Sha256() : checksum_(g_checksum_new(G_CHECKSUM_SHA256)) {}
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256() { g_checksum_free(checksum_); }
    void update(std::string_view bytes) {
        g_checksum_update(checksum_, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    }
    std::string hex() const { return g_checksum_get_string(checksum_); }

private:
    GChecksum* checksum_;
};

struct Download {
    TemporaryPath file;
    std::string sha256;
    // The tag the release's address named on the way, if it named one.
    std::optional<std::string> tag;
};

// Streams the asset into a new file of the engine folder, hashing it on the way.
Expected<Download, std::string> download_asset(const std::string& url, const fs::path& folder,
                                               const platform::HttpLimits& limits, const UpdateProgressSink& progress) {
    Download download;
    std::FILE* out = nullptr;
    for (int attempt = 0; attempt < 16 && out == nullptr; ++attempt) {
        fs::path candidate = folder / ("yt-dlp.download-" + random_suffix());
        // "x": never reuse an existing name; "e": no other child inherits the descriptor.
        out = std::fopen(candidate.c_str(), "wbxe");
        if (out != nullptr) {
            download.file = TemporaryPath(candidate);
        } else if (errno != EEXIST) {
            return fail("cannot create a file in " + folder.string() + ": " + platform::os_error_text(errno));
        }
    }
    if (out == nullptr) return fail(std::string("no free name for the download"));

    Sha256 hash;
    EngineUpdateProgress seen{"downloading", 0, std::nullopt};
    std::uint64_t last_told = 0;
    const auto tell = [&] {
        last_told = seen.downloaded;
        if (progress) progress(seen);
    };
    std::vector<std::string> visited;
    auto done = platform::http_get(
        url, limits,
        [&](std::string_view piece) -> Expected<Done, std::string> {
            if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) {
                return fail("cannot write " + download.file.path().string() + ": " + platform::os_error_text(errno));
            }
            hash.update(piece);
            seen.downloaded += piece.size();
            // About a hundred events for a whole asset, or one a mebibyte when its size is not
            // known: enough to move a bar, few enough not to flood the page.
            const std::uint64_t step = seen.total ? std::max<std::uint64_t>(*seen.total / 100, 1) : 1u << 20;
            if (seen.downloaded - last_told >= step || (seen.total && seen.downloaded == *seen.total)) tell();
            return Done{};
        },
        [&](std::uint64_t length) {
            seen.total = length;
            tell();
        },
        &visited);
    const int close_error = std::fclose(out) == 0 ? 0 : errno;
    if (!done) return fail(std::move(done).error());
    if (close_error != 0) {
        return fail("cannot write " + download.file.path().string() + ": " + platform::os_error_text(close_error));
    }
    download.sha256 = hash.hex();
    const std::string asset = fs::path(url).filename().string();
    for (const auto& address : visited) {
        if (auto tag = release_tag_in_address(address, asset)) download.tag = std::move(tag);
    }
    return download;
}

// The trimmed version a fresh executable reports, or why it did not.
Expected<std::string, std::string> version_of(EngineCommand command, std::chrono::seconds limit,
                                              const CancelFlag* cancel) {
    command.arguments = {"--ignore-config", "--version"};
    auto output = run_with_time_limit(command, limit, cancel);
    // Another thread's child may still hold the just-written file open between its fork and
    // its exec; that passes within moments.
    for (int attempt = 0;
         attempt < 10 && !output && !output.error().started && output.error().text == platform::os_error_text(ETXTBSY);
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        output = run_with_time_limit(command, limit, cancel);
    }
    if (!output) {
        return fail(output.error().started ? output.error().text : "it cannot be started: " + output.error().text);
    }
    if (output->exit_code != 0) {
        const std::string code = output->exit_code ? std::to_string(*output->exit_code) : std::string("none");
        return fail("it ended with exit code " + code + ": " + text::decode_utf8_lossy(output->stderr_bytes));
    }
    const std::string printed = text::decode_utf8_lossy(output->stdout_bytes);
    const std::string version(text::trim_white_space(printed));
    if (!is_release_version(version)) return fail("it printed \"" + version + "\", not a release version");
    return version;
}

std::string now_iso8601() {
    GDateTime* now = g_date_time_new_now_utc();
    gchar* text = g_date_time_format_iso8601(now);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_date_time_unref(now);
    return out;
}

// Makes sure the engine in use stays available as yt-dlp.previous while the new one takes
// the current slot: a one-folder engine's record is copied (its folder stays where it is); a
// single file gets a second name (so it never disappears), with a copy of its record. When
// the current engine is not usable, yt-dlp.previous is the one in use, if any, and stays.
Expected<Done, std::string> keep_previous_engine() {
    const fs::path current = managed_engine_path();
    const fs::path previous = previous_engine_path();
    const auto record = usable_engine_record(current);
    if (!record) return Done{};
    // Whatever sits at the fallback's names goes, a folder with all it holds included.
    for (const fs::path& name : {previous, record_path(previous)}) {
        if (auto cleared = platform::clear_way_for_file(name); !cleared) return fail(cleared.error());
    }
    std::error_code error;
    fs::remove(previous, error);
    fs::remove(record_path(previous), error);
    if (record->form == EngineForm::folder) return write_engine_record(previous, *record);
    fs::create_hard_link(current, previous, error);
    if (!error) return write_engine_record(previous, *record);
    error.clear();
    fs::copy_file(current, previous, error);
    if (error) return fail(error.message());
    // A copy has a time of its own; record that one.
    const auto stamp = engine_file_stamp(previous);
    if (!stamp) return fail("the copy of " + current.string() + " is not executable");
    auto copied = *record;
    copied.modified = stamp->modified;
    return write_engine_record(previous, copied);
}

struct SignedListing {
    std::string text;
    std::chrono::system_clock::time_point signed_at;
};

// SHA2-256SUMS, once its signature has been checked against the source's key.
Result<SignedListing> fetch_signed_listing(const ReleaseSource& source, const fs::path& scratch,
                                         const CancelFlag* cancel) {
    const platform::HttpLimits limits{source.max_list_bytes, source.stall_timeout, source.list_deadline, 0, cancel};
    const std::string list_name(checksum_list_name);
    const std::string signature_name(checksum_signature_name);
    auto listing = platform::http_get_body(source.base_url + list_name, limits);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!listing) return fail(failed("download " + list_name, listing.error()));
    auto signature = platform::http_get_body(source.base_url + signature_name, limits);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!signature) return fail(failed("download " + signature_name, signature.error()));
    for (const auto& [name, bytes] : {std::pair{list_name, &*listing}, std::pair{signature_name, &*signature}}) {
        if (auto written = write_file(scratch / name, *bytes); !written) {
            return fail(failed("store " + name, written.error()));
        }
    }
    auto verified = verify_detached_signature(scratch / list_name, scratch / signature_name, source.armored_key,
                                              source.fingerprint, scratch, source.signature_timeout, cancel);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!verified) return fail(refused("verify " + signature_name, verified.error()));
    return SignedListing{std::move(*listing), *verified};
}

// Whether a folder of the engine folder is the one a slot's record names.
bool named_by_a_record(const std::string& name) {
    for (const fs::path& engine : {managed_engine_path(), previous_engine_path()}) {
        const auto record = read_engine_record(engine);
        if (record && record->form == EngineForm::folder && record->folder == name) return true;
    }
    return false;
}

// Renames the checked, unpacked folder to one named for its release and switches the current
// slot to it by writing its record (one rename), keeping the engine it replaces as the
// fallback. `record` gets the folder's name.
Result<Done> put_in_place(const fs::path& unpacked, EngineRecord record, const std::string& asset_name) {
    const fs::path folder = managed_engine_folder();
    std::string name = "yt-dlp-" + record.version;
    std::error_code error;
    if (fs::symlink_status(folder / name, error).type() != fs::file_type::not_found) {
        // A folder left by an update killed after its rename goes; one still named by a
        // record (the fallback, say, of the same version in another build) stays.
        if (named_by_a_record(name)) {
            name += "-" + random_suffix();
        } else if (auto cleared = platform::remove_tree(folder / name); !cleared) {
            return fail(failed("clear the way for " + (folder / name).string(), cleared.error()));
        }
    }
    const fs::path target = folder / name;
    fs::rename(unpacked, target, error);
    if (error) return fail(failed("install " + asset_name + " as " + target.string(), error.message()));
    TemporaryPath placed(target);
    auto kept = keep_previous_engine();
    if (!kept) return fail(failed("keep the previous engine", kept.error()));
    record.form = EngineForm::folder;
    record.folder = name;
    // The switch: until this rename the engine that was in use runs; after it, the new one.
    if (auto written = write_engine_record(managed_engine_path(), record); !written) {
        return fail(failed("record the new engine", written.error()));
    }
    placed.keep();
    // What the switch replaced goes now rather than at the next update: the folder two
    // releases back (tens of megabytes) and a single file at the current slot's name, which
    // lives on as yt-dlp.previous (a second name of it) if it was the one in use.
    remove_update_leftovers(folder);
    return Done{};
}

// The managed engine that runs now, with its record: the current one, else the previous one.
std::optional<std::pair<fs::path, EngineRecord>> managed_engine_in_use() {
    for (const fs::path& engine : {managed_engine_path(), previous_engine_path()}) {
        if (auto record = usable_engine_record(engine)) return std::pair{engine, std::move(*record)};
    }
    return std::nullopt;
}

// What a new release is measured against: the managed engine in use by its record, else the
// engine beside the executable by its --version (`bundled`, asked meanwhile). One that gives no
// version sets no floor: it is not in use, and this update is what replaces it.
Result<std::optional<EngineFloor>> engine_floor(const std::optional<std::pair<fs::path, EngineRecord>>& managed,
                                               std::future<Result<std::string>>& bundled,
                                               const CancelFlag* cancel) {
    if (managed) {
        // A single file, as earlier updates installed it, is the same release packaged
        // otherwise: its hash says nothing about the archive's, so the first one-folder install
        // of the version in use is no change of contents.
        const EngineRecord& record = managed->second;
        std::optional<std::string> sha256;
        if (record.form == EngineForm::folder) sha256 = record.sha256;
        return believable_floor(EngineFloor{record.version, std::move(sha256)}, today_utc());
    }
    auto version = bundled.get();
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!version) return std::optional<EngineFloor>();
    return believable_floor(EngineFloor{std::move(*version), std::nullopt}, today_utc());
}

// A check that could not be noted is only asked again sooner; the update itself stands.
void note_check(const fs::path& engine) { (void)record_check(engine, std::chrono::system_clock::now()); }

}  // namespace

Result<std::string> install_verified_engine(const AppHandle& app, const ReleaseSource& source,
                                            const UpdateProgressSink& progress, const CancelFlag* cancel,
                                            bool* installed) {
    if (installed != nullptr) *installed = false;
    const auto tell = [&](const char* stage) {
        if (progress) progress({stage, 0, std::nullopt});
    };
    // Without the application folder no engine could run afterwards, and the new one would
    // miss the tools it looks for there.
    auto in_use = engine_command(app);
    if (!in_use) return fail(std::move(in_use).error());
    const auto asset = machine_archive_name();
    const auto executable_name = machine_asset_name();
    if (!asset || !executable_name) {
        return fail(failed("choose the release file", "yt-dlp publishes no build for this machine"));
    }
    const std::string asset_name(*asset);

    std::lock_guard guard(install_lock);
    const fs::path folder = managed_engine_folder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(failed("create the engine folder " + folder.string(), error.message()));
    auto held = hold_engine_folder(folder, cancel);
    if (!held) return fail(std::move(held).error());
    remove_update_leftovers(folder);
    auto scratch_path = make_private_folder(folder, ".verify-");
    if (!scratch_path) return fail(failed("create a scratch folder in " + folder.string(), scratch_path.error()));
    const TemporaryPath scratch(*scratch_path);

    tell("checking");
    auto listing = fetch_signed_listing(source, scratch.path(), cancel);
    if (!listing) return fail(std::move(listing).error());
    // Nothing changes the engines while the folder is held.
    const auto in_use_managed = managed_engine_in_use();
    // A release refused once is refused again until the list changes: the answer stands for the
    // day, like any other, rather than fetching, unpacking and refusing it at every start.
    const auto refuse_release = [&](std::string step, const std::string& reason) {
        if (in_use_managed) note_check(in_use_managed->first);
        return fail(refused(std::move(step), reason));
    };
    const auto expected_sha256 = listed_sha256(listing->text, asset_name);
    if (!expected_sha256) return refuse_release("read " + std::string(checksum_list_name), "it has no line for " + asset_name);
    const auto current = usable_engine_record(managed_engine_path());
    if (current && current->sha256 == *expected_sha256) {
        note_check(managed_engine_path());
        auto version = engine_version(app, source.version_timeout, cancel);
        if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
        return version;
    }

    // Without a managed engine the one beside the executable is asked for its version while
    // the asset downloads: its start, a moment of every first start, then costs no time of its own.
    std::future<Result<std::string>> bundled_version;
    if (!in_use_managed) {
        bundled_version = std::async(std::launch::async,
                                     [&] { return engine_version(app, source.version_timeout, cancel); });
    }
    const std::string asset_url = source.base_url + asset_name;
    auto download = download_asset(
        asset_url, folder,
        {source.max_asset_bytes, source.stall_timeout, source.asset_grace, source.asset_min_bytes_per_second, cancel},
        progress);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!download) return fail(failed("download " + asset_name, download.error()));
    tell("verifying");
    if (download->sha256 != *expected_sha256) {
        return refuse_release("check " + asset_name, "its SHA-256 is " + download->sha256 + " but " +
                                                         std::string(checksum_list_name) + " lists " + *expected_sha256);
    }
    auto unpack_path = make_private_folder(folder, "yt-dlp.unpack-");
    if (!unpack_path) return fail(failed("create a folder in " + folder.string(), unpack_path.error()));
    TemporaryPath unpacked(*unpack_path);
    auto unpacking = unpack_zip_archive(download->file.path(), unpacked.path(), std::string(*executable_name), {}, cancel);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!unpacking) {
        const auto& why = unpacking.error();
        if (why.refused) return refuse_release("unpack " + asset_name, why.reason);
        return fail(failed("unpack " + asset_name, why.reason));
    }
    // The archive has served its purpose; its tens of megabytes need not wait for the end.
    download->file = TemporaryPath();
    fs::permissions(unpacked.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, error);
    const fs::path fresh = unpacked.path() / std::string(*executable_name);

    auto version = version_of({fresh, {}, std::nullopt, in_use->environment}, source.version_timeout, cancel);
    if (is_cancelled(cancel)) return fail(make_error(errors::cancelled));
    if (!version) return refuse_release("run " + std::string(*executable_name) + " --version", version.error());
    if (auto made_up = version_after_signature(*version, listing->signed_at)) {
        return refuse_release("compare " + asset_name + " with its signature", *made_up);
    }
    // A release that names its own version says which engine it holds.
    if (download->tag && is_release_version(*download->tag) && *download->tag != *version) {
        return refuse_release("compare " + asset_name + " with its release",
                              "it reports version " + *version + ", but its release is " + *download->tag);
    }
    auto floor = engine_floor(in_use_managed, bundled_version, cancel);
    if (!floor) return fail(std::move(floor).error());
    if (*floor) {
        if (auto refusal = rollback_refusal(**floor, *version, download->sha256)) {
            return refuse_release("compare " + asset_name + " with the engine in use", *refusal);
        }
    }
    const auto stamp = engine_file_stamp(fresh);
    if (!stamp) return fail(failed("install " + asset_name, fresh.string() + " is not an executable file"));
    const std::string now = now_iso8601();
    const EngineRecord record{*version, download->sha256, asset_url, now, stamp->size, stamp->modified, now};

    auto placed = put_in_place(unpacked.path(), record, asset_name);
    if (!placed) return fail(std::move(placed).error());
    unpacked.keep();
    // Said only once the record names the new engine: from then on it is the one in use.
    if (installed != nullptr) *installed = true;
    // The installed file is the one just run: its answer stands, and a second start of the
    // engine (seconds for a bundled Python) is spared.
    return std::move(*version);
}

}  // namespace tovra
