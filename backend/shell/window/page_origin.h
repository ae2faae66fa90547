#pragma once

// The page's own origin. Everything the page loads is served under it, and nothing outside it
// may be navigated to.

#include <string_view>

namespace tovra::window {

inline constexpr std::string_view page_scheme = "tovra";
inline constexpr std::string_view page_host = "app";
// The document the window opens; every other path falls back to it as well.
inline constexpr const char* page_start_uri = "tovra://app/";

// True when the address is a page file of this origin (any path, query or fragment).
bool is_page_uri(std::string_view uri);

}  // namespace tovra::window
