#pragma once

// The engine that update_engine installs: the official yt-dlp release, kept in the user's
// data folder (the application's own folder may be read-only) with a record of what it is.
//
//   <data>/tovra/engine/yt-dlp.json           the record of the engine in use
//   <data>/tovra/engine/yt-dlp-<version>/     that engine: yt-dlp's one-folder build, named
//                                             by the record (yt-dlp_linux and _internal/)
//   <data>/tovra/engine/yt-dlp.previous.json  the record of the engine it replaced, the fallback
//   <data>/tovra/engine/yt-dlp                a single-file engine, as updates installed it before
//   <data>/tovra/engine/yt-dlp.previous       the one-folder form (in use, or as the fallback)
//
// A record is the engine's slot: the update switches engines by renaming a new record over
// the old one, so every reader sees either the old engine or the new one, never half.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"

namespace tovra {

enum class EngineForm {
    single_file,  // the slot's own name is the executable
    folder,       // the executable lies in a folder of the engine folder, named by the record
};

struct EngineRecord {
    std::string version;
    std::string sha256;  // lower-case hex
    std::string source_url;
    std::string installed_at;  // ISO 8601, UTC
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the file's modification time when installed, in the clock's ticks
    // When the signed checksum list last said what the newest release is, ISO 8601 UTC; a
    // record without it has never been checked and is due for a check.
    std::optional<std::string> checked_at;
    EngineForm form = EngineForm::single_file;
    // For the folder form: the folder's name in the engine folder, one plain component.
    std::string folder{};

    bool operator==(const EngineRecord&) const = default;
};

std::filesystem::path managed_engine_folder();
std::filesystem::path managed_engine_path();
std::filesystem::path previous_engine_path();
std::filesystem::path record_path(const std::filesystem::path& engine);

// The executable that the record of the slot `engine` stands for: the slot's own name for a
// single file, or the machine's yt-dlp_linux at the top of the record's folder.
std::filesystem::path engine_executable(const std::filesystem::path& engine, const EngineRecord& record);

std::optional<EngineRecord> read_engine_record(const std::filesystem::path& engine);
// Written beside the engine through a temporary file and a rename, so a reader never sees half.
Expected<Done, std::string> write_engine_record(const std::filesystem::path& engine, const EngineRecord& record);

// The size and modification time a record keeps for `engine`, or nothing when it is not a
// regular file with an execute permission bit (a link to one counts).
struct EngineFileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};
std::optional<EngineFileStamp> engine_file_stamp(const std::filesystem::path& engine);

// Whether the engine in the slot `engine` "runs" as far as a check before every engine run can
// tell: its executable (engine_executable) is a regular executable file whose size and
// modification time are the ones recorded when it was installed. Hashing it each time would
// add a noticeable delay to every run for a tens of megabytes engine; the hash was checked at
// install, and the file can only have changed since then by someone touching it, which
// changes its time. A file that passes but cannot be
// started still falls back to the bundled engine (see EngineCommand::fallback_program).
std::optional<EngineRecord> usable_engine_record(const std::filesystem::path& engine);

// The newest usable managed engine's slot: the current one, else the previous one, else nothing.
std::optional<std::filesystem::path> usable_managed_engine();
// That engine's executable, the program to run.
std::optional<std::filesystem::path> usable_managed_executable();

}  // namespace tovra
