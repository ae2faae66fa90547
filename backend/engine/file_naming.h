#pragma once

// Naming a download's file: a portable name from the title and id that never overwrites.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// A name safe on every desktop file system: no control or reserved characters, no bidi
// controls, single spaces, at most 140 characters and 180 bytes, never empty, never a reserved
// device name.
std::string sanitize_file_name(std::string_view text);

// "<prefix><title> [<id>]", each part cleaned and the whole cleaned again.
std::string download_base_name(std::string_view title, std::string_view video_id, std::string_view prefix = {});

// "07 - " for the seventh of a list of `count`: as many digits as the list's last number needs,
// at least two, so that the files sort in the list's order.
std::string list_number_prefix(std::uint32_t number, std::uint32_t count);

// "[<id>]" as it appears in the name download_base_name makes.
std::string id_mark(std::string_view video_id);

// The first of base<ext>, base (2)<ext> … base (9999)<ext> and base-new<ext> that is free
// and that `claim` accepts; nothing when none is. Free means that no entry of that name exists
// and that no temporary file of its stem lies in the folder, so whatever a failed download
// later removes under that stem is its own. `claim` is asked in that order, and only about
// free names. `extension` includes its dot (".mp4").
std::optional<std::filesystem::path> unique_output_path(
    const std::filesystem::path& output_dir, std::string_view base_name, std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& claim = [](const std::filesystem::path&) { return true; });

// A regular file in the folder whose name ends in `extension` and carries the video's id mark:
// that video downloaded before, under whatever number or counter. Nothing when there is none
// or the folder cannot be listed.
std::optional<std::filesystem::path> file_carrying_id(const std::filesystem::path& output_dir,
                                                      std::string_view video_id, std::string_view extension);

// The target's file name without its extension; "video" when the name is not UTF-8.
std::string file_stem_of(const std::filesystem::path& target);

}  // namespace tovra
