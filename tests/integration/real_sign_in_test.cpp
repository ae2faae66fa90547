// Signing in through the user's browser with the real engines: browser profiles made at test
// time in a throw-away home folder, and the local stream answering 403 to every request that
// does not carry the profile's cookie, as YouTube does to a visitor it wants signed in.
// Every case runs against the system's yt-dlp and against the current one. Where the engines
// differ, they differ by release: Debian 12's (2023.03.04) behaves as described below, Debian
// 13's (2025.04.30) already as the current one.

#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/browser_profile.h"
#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"
#include "core/error_catalogue.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::HeadlessProcess;
using test_support::StreamServer;
using test_support::TempDir;

const std::string watch_link = std::string("https://www.youtube.com/watch?v=") + test_support::stream_media::page_id;

using test_support::Engine;
using test_support::engines;

class RealSignIn : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(GetParam().program, X_OK), 0)
            << GetParam().program << " is missing; run `make current-engine` to fetch the " << GetParam().name
            << " yt-dlp";
        test_support::StreamServerOptions options;
        options.required_cookie = test_support::signed_in_cookie;
        server.emplace(std::move(options));
        older_engine = test_support::engine_version(GetParam().program) < "2025.04.30";
        executable = test_support::install_headless(app_dir.path());
        test_support::install_stream_engine(app_dir.path(), server->page_url());
    }

    // A host whose yt-dlp sees `home` as the user's home, on a desktop without a keyring
    // (Chromium's "basic" key then), unless `environment` says otherwise.
    void start(const std::filesystem::path& home, std::vector<std::string> environment = {}) {
        if (host) {
            EXPECT_EQ(host->finish(), 0);
        }
        const std::map<std::string, std::string> defaults = {
            {"TOVRA_REAL_YTDLP", GetParam().program}, {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()}, {"XDG_CURRENT_DESKTOP", "X-None"},
            {"DESKTOP_SESSION", "none"}};
        for (const auto& [name, value] : defaults) {
            const std::string prefix = name + "=";
            const bool given = std::any_of(environment.begin(), environment.end(),
                                           [&](const std::string& v) { return v.starts_with(prefix); });
            if (!given) environment.push_back(prefix + value);
        }
        host.emplace(executable, environment);
    }

    json preview(const json& browser) {
        json args{{"url", watch_link}};
        if (!browser.is_null()) args["signInBrowser"] = browser;
        host->send(json{{"id", "info"}, {"cmd", "get_video_info"}, {"args", args}});
        return host->answer("info");
    }

    json download(const json& browser) {
        host->send(json{{"id", "download"},
                        {"cmd", "download_video"},
                        {"args",
                         {{"request",
                           {{"url", watch_link}, {"title", "signed in"},
                            {"videoId", test_support::stream_media::page_id}, {"quality", 360},
                            {"outputDir", downloads.path().string()}, {"signInBrowser", browser}}}}}});
        return host->answer("download");
    }

    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->finish(), 0);
        }
    }

    TempDir app_dir;
    TempDir downloads;
    TempDir home;
    std::filesystem::path executable;
    std::optional<StreamServer> server;
    std::optional<HeadlessProcess> host;
    bool older_engine = false;  // Debian 12's yt-dlp, or another released before Debian 13's
};

TEST_P(RealSignIn, AFirefoxSignInOpensWhatIsClosedWithout) {
    test_support::make_browser_profile(home.path(), "firefox");
    start(home.path());
    host->send(json{{"id", "status"}, {"cmd", "get_app_status"}, {"args", json::object()}});
    EXPECT_EQ(host->answer("status")["ok"]["signInBrowsers"].get<std::vector<std::string>>(),
              std::vector<std::string>{"firefox"});

    auto info = preview("firefox");
    EXPECT_EQ(info["ok"]["id"], test_support::stream_media::page_id) << info.dump();
    auto done = download("firefox");
    ASSERT_TRUE(done.contains("ok")) << done.dump();
    EXPECT_EQ(test_support::probe_media(done["ok"]["filePath"].get<std::string>()).video_height, 360);

    // Without the browser the site's refusal is classified as it always was.
    EXPECT_EQ(preview(nullptr)["error"]["code"], "network");
    auto refused = download(nullptr);
    EXPECT_EQ(refused["error"]["code"], "network") << refused.dump();
    EXPECT_NE(refused["error"]["details"].get<std::string>().find("403"), std::string::npos);
}

// Chromium keeps its cookies encrypted; without a desktop keyring under its fixed "basic" key.
// Since Chromium 130 (cookie database version 24) the plain value starts with a hash of the
// host, which Debian 12's yt-dlp does not know: it fails to decode the cookie, drops it (a
// warning the metadata run hides), and the site refuses as it would anyone. Databases of
// older Chromium releases it reads.
TEST_P(RealSignIn, AChromiumCookieUnderTheBasicKey) {
    struct Case {
        int meta_version;
        bool read_by_debian12;
    };
    for (const auto& c : {Case{24, false}, Case{21, true}}) {
        SCOPED_TRACE(c.meta_version);
        TempDir chromium_home;
        test_support::make_browser_profile(chromium_home.path(), "chromium", c.meta_version);
        start(chromium_home.path());
        auto info = preview("chromium");
        if (older_engine && !c.read_by_debian12) {
            EXPECT_EQ(info["error"]["code"], "network") << info.dump();
        } else {
            EXPECT_EQ(info["ok"]["id"], test_support::stream_media::page_id) << info.dump();
        }
    }
}

// On a GNOME desktop yt-dlp asks the Secret Service for Chromium's key. When the keyring
// cannot be reached, Debian 12's yt-dlp stops; the current one carries on with the basic key.
TEST_P(RealSignIn, AKeyringThatCannotBeReached) {
    test_support::make_browser_profile(home.path(), "chromium", 21);
    start(home.path(), {"XDG_CURRENT_DESKTOP=GNOME",
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string()});
    auto info = preview("chromium");
    if (older_engine) {
        EXPECT_EQ(info["error"]["code"], "cookies_unavailable") << info.dump();
    } else {
        EXPECT_EQ(info["ok"]["id"], test_support::stream_media::page_id) << info.dump();
    }
}

TEST_P(RealSignIn, BrokenProfilesAreClassifiedAsUnreadableSignIns) {
    struct Case {
        const char* name;
        const char* browser;
        const char* kind;  // nothing made for a missing profile
    };
    const Case cases[] = {
        {"corrupt database", "firefox", "firefox-corrupt"},
        {"missing Firefox profile", "firefox", nullptr},
        {"missing Chromium profile", "chromium", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir broken_home;
        if (c.kind != nullptr) test_support::make_browser_profile(broken_home.path(), c.kind);
        start(broken_home.path());
        for (auto answer : {preview(c.browser), download(c.browser)}) {
            auto error = answer["error"];
            EXPECT_EQ(error["code"], "cookies_unavailable") << answer.dump();
            EXPECT_EQ(error["message"], errors::cookies_unavailable.message);
            EXPECT_TRUE(error["details"].is_string());
        }
        EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
    }
}

// A running Firefox holds its database locked. yt-dlp reads a copy of the file, which a lock
// on Linux does not prevent, so the sign-in is read all the same.
TEST_P(RealSignIn, ADatabaseLockedByTheRunningBrowserIsStillRead) {
    test_support::LockedProfile locked(home.path());
    start(home.path());
    auto info = preview("firefox");
    EXPECT_EQ(info["ok"]["id"], test_support::stream_media::page_id) << info.dump();
}

INSTANTIATE_TEST_SUITE_P(Engines, RealSignIn, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
