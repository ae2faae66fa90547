#pragma once

// Which embedded file answers a request, and how it is labelled.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::window {

// The embedded file for a request path, as (file name, content). A client-side route or a
// reload on a deep path still gets the page document, so only a missing index.html is "not
// found". `lookup(name)` returns the content of an embedded file or nothing.
template <class Lookup>
auto find_page_file(std::string_view request_path, Lookup&& lookup)
    -> std::optional<std::pair<std::string, typename decltype(lookup(std::string()))::value_type>> {
    std::string path(request_path);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    for (std::string candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        if (auto content = lookup(candidate)) return std::pair(std::move(candidate), std::move(*content));
    }
    return std::nullopt;
}

// The Content-Type of an embedded file, from its name. Module scripts only run with a
// JavaScript type, so the table must not fall back to guessing.
std::string_view content_type_of(std::string_view file_name);

// True for the types that open as a document and therefore carry the content policy.
bool is_document_type(std::string_view content_type);

}  // namespace tovra::window
