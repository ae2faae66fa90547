#pragma once

// Naming a download's file: a portable name from the title and id that never overwrites.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tovra {

// A name safe on every desktop file system: no control or reserved characters, no bidi
// controls, single spaces, at most 140 characters and 180 bytes, never empty, never a reserved
// device name.
std::string sanitize_file_name(std::string_view text);

// "<title> [<id>]", each part cleaned and the whole cleaned again.
std::string download_base_name(std::string_view title, std::string_view video_id);

// The first of base.mp4, base (2).mp4 … base (9999).mp4 that does not exist, else base-new.mp4;
// with another `extension` (".m4a") the same names end in it.
std::filesystem::path unique_output_path(const std::filesystem::path& output_dir, std::string_view base_name,
                                         std::string_view extension = ".mp4");

// The same, skipping also each free name that `claim` refuses; `claim` is asked in that order
// and only about names that do not exist. base-new.mp4 is never asked about.
std::filesystem::path unique_output_path(const std::filesystem::path& output_dir, std::string_view base_name,
                                         const std::function<bool(const std::filesystem::path&)>& claim,
                                         std::string_view extension = ".mp4");

// The target's file name without its extension; "video" when the name is not UTF-8.
std::string file_stem_of(const std::filesystem::path& target);

}  // namespace tovra
