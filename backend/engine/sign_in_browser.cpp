#include "engine/sign_in_browser.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>

namespace tovra {
namespace {

enum class Base { home, config };

struct ProfileFolder {
    std::string_view browser;
    Base base;
    std::string_view path;
};

// Where the current yt-dlp looks. Firefox has several homes: the XDG folder of release 147 and
// later, the classic one, and the Flatpak and snap sandboxes; the Chromium family lives only
// under the configuration folder.
constexpr ProfileFolder profile_folders[] = {
    {"firefox", Base::config, "mozilla/firefox"},
    {"firefox", Base::home, ".mozilla/firefox"},
    {"firefox", Base::home, ".var/app/org.mozilla.firefox/config/mozilla/firefox"},
    {"firefox", Base::home, ".var/app/org.mozilla.firefox/.mozilla/firefox"},
    {"firefox", Base::home, "snap/firefox/common/.mozilla/firefox"},
    {"chromium", Base::config, "chromium"},
    {"chrome", Base::config, "google-chrome"},
    {"brave", Base::config, "BraveSoftware/Brave-Browser"},
    {"edge", Base::config, "microsoft-edge"},
    {"opera", Base::config, "opera"},
    {"vivaldi", Base::config, "vivaldi"},
};

}  // namespace

Result<std::vector<std::string>> sign_in_arguments(const std::optional<std::string>& browser) {
    if (!browser) return std::vector<std::string>{};
    if (std::find(sign_in_browser_names.begin(), sign_in_browser_names.end(), *browser) ==
        sign_in_browser_names.end()) {
        // yt-dlp would take more than a name here (a profile, a keyring, a container): only the
        // plain names we offer may reach it.
        return fail(make_error(errors::cookies_unavailable));
    }
    return std::vector<std::string>{"--cookies-from-browser", *browser};
}

std::vector<std::string> sign_in_browsers_present(const std::filesystem::path& home,
                                                  const std::filesystem::path& config_home) {
    std::vector<std::string> present;
    for (const auto name : sign_in_browser_names) {
        const bool found = std::any_of(std::begin(profile_folders), std::end(profile_folders), [&](const auto& folder) {
            if (folder.browser != name) return false;
            const auto& base = folder.base == Base::home ? home : config_home;
            if (base.empty()) return false;
            std::error_code ignored;
            return std::filesystem::is_directory(base / folder.path, ignored);
        });
        if (found) present.emplace_back(name);
    }
    return present;
}

}  // namespace tovra
