#include "engine/partial_files.h"

#include <system_error>

#include "platform/text.h"

namespace tovra {
namespace {

bool is_temporary_name(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) return false;
    return name.ends_with(".part") || name.ends_with(".ytdl") || name.ends_with(".temp") ||
           name.find(".part-Frag") != std::string_view::npos;
}

bool is_plain_extension(std::string_view ext) {
    return !ext.empty() && ext.find('.') == std::string_view::npos;
}

// ".f136.mp4", ".f251-drc.webm", ".temp.mp4"
bool is_stream_suffix(std::string_view suffix) {
    if (suffix.starts_with(".temp.")) return is_plain_extension(suffix.substr(6));
    if (!suffix.starts_with(".f")) return false;
    suffix.remove_prefix(2);
    std::size_t digits = 0;
    while (digits < suffix.size() && suffix[digits] >= '0' && suffix[digits] <= '9') ++digits;
    if (digits == 0) return false;
    suffix.remove_prefix(digits);
    if (suffix.starts_with('-')) {
        const auto dot = suffix.find('.');
        if (dot == std::string_view::npos || dot == 1) return false;
        for (char c : suffix.substr(1, dot - 1)) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        }
        suffix.remove_prefix(dot);
    }
    return suffix.starts_with('.') && is_plain_extension(suffix.substr(1));
}

template <class Predicate>
void remove_regular_files(const std::filesystem::path& output_dir, Predicate&& qualifies) {
    std::error_code error;
    std::filesystem::directory_iterator entries(output_dir, error);
    if (error) return;
    for (const auto& entry : entries) {
        // Links are judged by themselves: a link named like a part file is not followed.
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        const std::string name = entry.path().filename().native();
        if (text::decode_utf8_lossy(name) != name) continue;
        if (qualifies(std::string_view(name))) std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

void remove_stream_files(const std::filesystem::path& output_dir, std::string_view file_stem) {
    remove_regular_files(output_dir, [&](std::string_view name) {
        return name.starts_with(file_stem) && is_stream_suffix(name.substr(file_stem.size()));
    });
}

void remove_partial_files(const std::filesystem::path& output_dir, std::string_view file_stem) {
    remove_regular_files(output_dir, [&](std::string_view name) { return is_temporary_name(name, file_stem); });
}

}  // namespace tovra
