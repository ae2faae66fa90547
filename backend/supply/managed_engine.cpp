/*
 * Finds the engine a run should use and keeps the record beside it. A record is a small JSON file
 * that names the version, its source, its form and the size and modification time of the
 * executable. An engine counts as usable when its record can be read and the executable still has
 * that size and time; the current engine is tried first, then the previous one. Both lookups read
 * the disk afresh on each call, since nothing is cached here.
 */
#include "supply/managed_engine.h"

#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "supply/release_files.h"
#include "platform/json_reader.h"
#include "platform/regular_file.h"
#include "platform/user_data_folder.h"

namespace tovra {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path managed_engine_folder() { return platform::user_data_folder() / "tovra" / "engine"; }
fs::path managed_engine_path() { return managed_engine_folder() / "yt-dlp"; }
fs::path previous_engine_path() { return managed_engine_folder() / "yt-dlp.previous"; }
fs::path record_path(const fs::path& engine) {
    fs::path path = engine;
    // Appended as text: yt-dlp.previous gets yt-dlp.previous.json. Replacing the extension instead
    // would give yt-dlp.json, the current engine's record.
    path += ".json";
    return path;
}

namespace {

constexpr const char* form_file = "file";
constexpr const char* form_folder = "folder";

// A release folder's name as the update gives it; anything else in a record (a path, "..")
// could make a run reach outside the engine folder.
bool is_release_folder_name(const std::string& name) {
    // The prefix rules out ".." and an empty name, the slash check a longer path; a NUL byte would
    // cut the name short in system calls.
    return name.starts_with("yt-dlp-") && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

fs::path engine_executable(const fs::path& engine, const EngineRecord& record) {
    if (record.form == EngineForm::single_file) return engine;
    const auto name = machine_asset_name();
    // In the folder form the engine path only locates the record and the release folder beside it;
    // the file to run lies in that folder under this machine's asset name.
    return engine.parent_path() / record.folder / std::string(name ? *name : "yt-dlp_linux");
}

std::optional<EngineRecord> read_engine_record(const fs::path& engine) {
    // A record is a few hundred bytes; whatever else sits at its name (a folder, a FIFO, a
    // huge or deeply nested file) is no record.
    constexpr std::uint64_t record_limit = 64 * 1024;
    const auto text = platform::read_regular_file(record_path(engine), record_limit);
    if (!text) return std::nullopt;
    const auto read = platform::read_json(*text);
    if (!read) return std::nullopt;
    const json& parsed = *read;
    if (!parsed.is_object()) return std::nullopt;
    EngineRecord record;
    // A missing field or one of the wrong type throws, and the catch below turns either into no
    // record.
    try {
        record.version = parsed.at("version").get<std::string>();
        record.sha256 = parsed.at("sha256").get<std::string>();
        record.source_url = parsed.at("source_url").get<std::string>();
        record.installed_at = parsed.at("installed_at").get<std::string>();
        record.size = parsed.at("size").get<std::uint64_t>();
        record.modified = parsed.at("modified").get<std::int64_t>();
        // Anything but a text counts as never checked, which only brings the next check forward.
        if (auto checked = parsed.find("checked_at"); checked != parsed.end() && checked->is_string()) {
            record.checked_at = checked->get<std::string>();
        }
        // Records written before the one-folder form name no form: they are single files.
        const std::string form = parsed.value("form", std::string(form_file));
        if (form == form_folder) {
            record.form = EngineForm::folder;
            record.folder = parsed.at("folder").get<std::string>();
            if (!is_release_folder_name(record.folder)) return std::nullopt;
        } else if (form != form_file) {
            return std::nullopt;
        }
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return record;
}

Expected<Done, std::string> write_engine_record(const fs::path& engine, const EngineRecord& record) {
    json out = {{"version", record.version},   {"sha256", record.sha256},
                {"source_url", record.source_url}, {"installed_at", record.installed_at},
                {"size", record.size},           {"modified", record.modified}};
    // Left out when unset, so that reading the record back gives unset again.
    if (record.checked_at) out["checked_at"] = *record.checked_at;
    out["form"] = record.form == EngineForm::folder ? form_folder : form_file;
    if (record.form == EngineForm::folder) out["folder"] = record.folder;
    return platform::replace_file_durably(record_path(engine), out.dump(2) + "\n");
}

std::optional<EngineFileStamp> engine_file_stamp(const fs::path& engine) {
    std::error_code error;
    const fs::file_status status = fs::status(engine, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    constexpr auto any_execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((status.permissions() & any_execute) == fs::perms::none) return std::nullopt;
    const auto size = fs::file_size(engine, error);
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(engine, error);
    if (error) return std::nullopt;
    // The time is a raw tick count of the file clock, good for comparing with a recorded one but
    // not for showing as a date.
    return EngineFileStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

std::optional<EngineRecord> usable_engine_record(const fs::path& engine) {
    auto record = read_engine_record(engine);
    if (!record) return std::nullopt;
    const auto stamp = engine_file_stamp(engine_executable(engine, *record));
    // Both must match exactly, so a file that was rewritten or touched since its record was made
    // no longer counts as usable.
    if (!stamp || stamp->size != record->size || stamp->modified != record->modified) return std::nullopt;
    return record;
}

// Gives the path the record is named after; in the folder form that is not the file to run, which
// usable_managed_executable gives.
std::optional<fs::path> usable_managed_engine() {
    for (const fs::path& engine : {managed_engine_path(), previous_engine_path()}) {
        if (usable_engine_record(engine)) return engine;
    }
    return std::nullopt;
}

std::optional<fs::path> usable_managed_executable() {
    for (const fs::path& engine : {managed_engine_path(), previous_engine_path()}) {
        if (auto record = usable_engine_record(engine)) return engine_executable(engine, *record);
    }
    return std::nullopt;
}

}  // namespace tovra
