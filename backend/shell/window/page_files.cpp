/*
 * Labels a file by the extension of its last path segment, and recognises from that label which
 * files are documents.
 */
#include "shell/window/page_files.h"

#include <algorithm>
#include <array>

namespace tovra::window {

std::string_view content_type_of(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Only the part after the last slash is searched, so a dot in a folder name is not an
    // extension: "v1.2/readme" has none and gets the octet-stream fallback.
    const auto slash = file_name.rfind('/');
    const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = base.substr(dot);
        for (const auto& [known, type] : types) {
            // The sizes must match first, because std::equal reads as many characters from the
            // table entry as the extension has. Only the file's side is lowered, so table entries
            // must stay lower case: "logo.PNG" gives ".PNG", which matches ".png".
            if (extension.size() == known.size() &&
                std::equal(extension.begin(), extension.end(), known.begin(),
                           [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; })) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

// A prefix test, since the table's HTML type carries a charset after it.
bool is_document_type(std::string_view content_type) { return content_type.starts_with("text/html"); }

}  // namespace tovra::window
