#pragma once

// Signing in through the user's own browser: yt-dlp reads the browser's cookies itself
// (--cookies-from-browser); TOVRA only names the browser and never touches the cookies.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace tovra {

// yt-dlp's own names for the browsers it reads on Linux, in the order the settings offer them.
inline constexpr std::array<std::string_view, 7> sign_in_browser_names = {"firefox", "chromium", "chrome", "brave",
                                                                          "edge",    "opera",    "vivaldi"};

// The arguments that go right before the link: none without a browser, two with one. A name
// yt-dlp does not know fails here, before any run.
Result<std::vector<std::string>> sign_in_arguments(const std::optional<std::string>& browser);

// The browsers whose profile folder exists, looked for where yt-dlp looks: in the home folder
// and in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::vector<std::string> sign_in_browsers_present(const std::filesystem::path& home,
                                                  const std::filesystem::path& config_home);

}  // namespace tovra
