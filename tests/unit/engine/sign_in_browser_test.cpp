#include "engine/sign_in_browser.h"

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"

namespace tovra {
namespace {

using test_support::TempDir;

TEST(SignInArguments, NoneWithoutABrowserAndTwoWithOne) {
    EXPECT_EQ(sign_in_arguments(std::nullopt)->size(), 0u);
    for (const auto name : sign_in_browser_names) {
        EXPECT_EQ(*sign_in_arguments(std::string(name)),
                  (std::vector<std::string>{"--cookies-from-browser", std::string(name)}));
    }
}

TEST(SignInArguments, RefusesEveryOtherName) {
    // yt-dlp itself would take a profile, a keyring or a container after the name, or a
    // browser we do not offer; none of that may reach it.
    const std::string refused[] = {"", "Firefox", "firefox:default", "firefox+gnomekeyring", " chrome",
                                   "chrome\n", "safari", "whale", std::string("edge\0", 5), std::string(100000, 'f')};
    for (const auto& name : refused) {
        const auto arguments = sign_in_arguments(name);
        ASSERT_FALSE(arguments) << name.substr(0, 40);
        EXPECT_EQ(arguments.error().code, "cookies_unavailable");
        EXPECT_EQ(arguments.error().message, errors::cookies_unavailable.message);
    }
}

TEST(SignInBrowsersPresent, FindsProfileFoldersWhereYtDlpLooks) {
    struct Case {
        std::vector<std::string> folders;  // "~/" under home, "$/" under the configuration folder
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"~/.mozilla/firefox"}, {"firefox"}},
        {{"$/mozilla/firefox"}, {"firefox"}},
        {{"~/snap/firefox/common/.mozilla/firefox"}, {"firefox"}},
        {{"~/.var/app/org.mozilla.firefox/.mozilla/firefox"}, {"firefox"}},
        {{"~/.var/app/org.mozilla.firefox/config/mozilla/firefox"}, {"firefox"}},
        // Listed in the settings' order, whatever order they were made in.
        {{"$/vivaldi", "$/opera", "$/microsoft-edge", "$/BraveSoftware/Brave-Browser", "$/google-chrome",
          "$/chromium", "~/.mozilla/firefox"},
         {"firefox", "chromium", "chrome", "brave", "edge", "opera", "vivaldi"}},
        // Chromium's folders count only under the configuration folder, which need not be ~/.config.
        {{"~/chromium", "~/.config/google-chrome", "$/BraveSoftware"}, {}},
        // The parents of a profile folder are not a browser.
        {{"~/.mozilla", "~/snap/firefox"}, {}},
    };
    for (const auto& c : cases) {
        TempDir home;
        TempDir config;
        for (const auto& folder : c.folders) {
            const auto base = folder.starts_with("~/") ? home.path() : config.path();
            std::filesystem::create_directories(base / folder.substr(2));
        }
        EXPECT_EQ(sign_in_browsers_present(home.path(), config.path()), c.expected)
            << (c.folders.empty() ? "" : c.folders.front());
    }
}

TEST(SignInBrowsersPresent, AFileIsNoProfileFolderAndNoFolderFindsNothing) {
    TempDir home;
    std::filesystem::create_directories(home.path() / ".mozilla");
    std::ofstream(home.path() / ".mozilla" / "firefox") << "not a folder";
    EXPECT_TRUE(sign_in_browsers_present(home.path(), home.path() / ".config").empty());
    std::filesystem::create_directories(home.path() / ".config" / "chromium");
    EXPECT_TRUE(sign_in_browsers_present("", "").empty()) << "an unknown home is not the working folder";
}

}  // namespace
}  // namespace tovra
