// The headless host end to end: a copy of it beside the scripted engine, driven over its
// standard streams exactly as a script would.

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "core/error_catalogue.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::HeadlessProcess;
using test_support::TempDir;

// Drives the host through its line protocol: a test writes JSON requests, reads the answer lines
// and compares them with exact expected values. Most tests start a new host for each request;
// those about order, ids, waiting or cancelling send several requests to one host. The scenario
// written before a call decides what the engine prints and how it ends, and the engine's record of
// its runs shows which arguments it received or that it was not started. A derived fixture puts a
// recording handler first on PATH to see what the host asks the desktop to open.
constexpr const char* watch_link = "https://www.youtube.com/watch?v=abc123DEF45";

class Headless : public ::testing::Test {
protected:
    void SetUp() override { executable = test_support::install_headless(app_dir.path()); }

    // A later call within the same test replaces the scenario, which is how a loop can give the
    // engine a different behaviour in each turn.
    void script(const json& scenario) { test_support::install_fake_engine(app_dir.path(), scenario); }

    // Starts a host for this one request and ends it again, so nothing held in the host's memory
    // passes from one call to the next; only files in the folders do. The exit status is checked
    // with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    nlohmann::ordered_json call(const std::string& cmd, const json& args, std::vector<std::string> environment = {}) {
        HeadlessProcess host(executable, std::move(environment));
        host.send(json{{"id", 1}, {"cmd", cmd}, {"args", args}});
        auto line = host.answer(1);
        EXPECT_EQ(host.finish(), 0);
        return line;
    }

    // The `details` key is present even when there is nothing to say, as null. The keys stand in
    // the order the host writes them, which matters wherever two dumps are compared as text.
    static nlohmann::ordered_json app_error(const CatalogueEntry& entry, const json& details = nullptr) {
        return nlohmann::ordered_json{{"code", entry.code}, {"message", entry.message}, {"details", details}};
    }

    // Holds both the host's copy and the scripted `yt-dlp`. The host looks for its engine here, so
    // a test that deletes that file gets `engine_missing`.
    TempDir app_dir;
    std::filesystem::path executable;
};

TEST_F(Headless, VideoInfoFromTheEngineBesideTheExecutable) {
    script(json::object());
    // The blanks around the link go, and scheme and host become lower case, while path, query and
    // fragment reach the engine unchanged.
    const auto line = call("get_video_info", {{"url", "  HTTPS://YouTube.com/watch?v=abc123DEF45&t=5#x \n"}});
    // Compared as text rather than as values, so key order counts and 62.0 differs from 62, which
    // `==` would treat as equal. Parsing the expected text first drops its line breaks and
    // indentation.
    EXPECT_EQ(line.dump(),
              nlohmann::ordered_json::parse(R"({"id":1,"ok":{"id":"abc123DEF45","title":"Fake video","channel":"Fake channel",
                 "duration":62.0,"thumbnail":"https://i.ytimg.com/vi/abc123DEF45/hqdefault.jpg",
                 "filesizeApprox":1048576,"webpageUrl":"https://youtube.com/watch?v=abc123DEF45&t=5#x",
                 "choices":[{"quality":360,"audioOnly":false,"estimatedBytes":400000,"formatIds":["134","140"],
                             "upscaled":false},
                            {"quality":720,"audioOnly":false,"estimatedBytes":800000,"formatIds":["136","140"],
                             "upscaled":false},
                            {"quality":null,"audioOnly":true,"estimatedBytes":100000,"formatIds":["140"],
                             "upscaled":false}],
                 "subtitles":[],"language":null,"list":null}})")
                  .dump());
    // One query costs exactly one engine run, and its arguments are checked in order with the
    // cleaned link last.
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--ignore-config", "--no-playlist", "--skip-download",
                                                 "--dump-single-json", "--no-warnings",
                                                 "https://youtube.com/watch?v=abc123DEF45&t=5#x"}));
}

// Several links at once reach the page as three lists: no engine run, nothing left unsaid.
TEST_F(Headless, PastedLinksAreSortedWithoutAnEngineRun) {
    script(json::object());
    // Four links, separated by line breaks and blanks, one for each outcome. The second names the
    // same video as the first in its short form, so it only raises `duplicates` to 1, and the
    // first keeps its place and its own URL.
    const auto line = call("parse_links", {{"text", std::string(watch_link) + "&list=RDabc123DEF45\n" +
                                                        "https://youtu.be/abc123DEF45 ftp://youtube.com/x " +
                                                        "https://music.youtube.com/playlist?list=OLAK5uy_abc"}});
    // The extra pair of braces around a single object makes it an array of one element; without it
    // the page would be expected to get an object instead of a list.
    const nlohmann::ordered_json expected = nlohmann::ordered_json{
        {"id", 1},
        {"ok",
         {{"videos",
           {{{"url", std::string(watch_link) + "&list=RDabc123DEF45"},
             {"id", "abc123DEF45"},
             {"list", {{"id", "RDabc123DEF45"}, {"endlessMix", true}}}}}},
          {"lists", {{{"url", "https://music.youtube.com/playlist?list=OLAK5uy_abc"}, {"id", "OLAK5uy_abc"}}}},
          {"invalid", {{{"text", "ftp://youtube.com/x"}, {"error", app_error(errors::invalid_url_protocol)}}}},
          {"duplicates", 1}}}};
    EXPECT_EQ(line.dump(), expected.dump());
    EXPECT_TRUE(test_support::fake_engine_runs(app_dir.path()).empty());
    // An argument of the wrong type is answered with a plain text, not with the code, message and
    // details object that a bad link inside the text gets.
    EXPECT_EQ(call("parse_links", {{"text", 5}})["error"],
              "invalid args `text` for command `parse_links`: expected a string, found number");
}

// A list's folder is named by the file-name rules inside the chosen one, made only when asked.
TEST_F(Headless, ListFolderIsNamedInsideTheChosenFolderAndMadeOnRequest) {
    TempDir downloads;
    const std::string parent = downloads.path().string();
    // The `../../` in the name does not lead out of the parent: only the last part is left as the
    // folder's name.
    EXPECT_EQ(call("list_folder", {{"parent", parent}, {"name", "../../دروس"}})["ok"], parent + "/دروس");
    // Without `create` the call only works out the path, so the folder must not exist yet.
    EXPECT_FALSE(std::filesystem::exists(downloads.path() / "دروس"));
    // Asking for the creation gives the same path as before, so a caller can show the name first
    // and make the folder later.
    EXPECT_EQ(call("list_folder", {{"parent", parent}, {"name", "../../دروس"}, {"create", true}})["ok"],
              parent + "/دروس");
    EXPECT_TRUE(std::filesystem::is_directory(downloads.path() / "دروس"));
    // A missing parent is an error even when nothing is to be created; it is not made on the way.
    EXPECT_EQ(call("list_folder", {{"parent", parent + "/missing"}, {"name", "x"}})["error"]["code"],
              "invalid_folder");
    EXPECT_EQ(call("list_folder", {{"parent", parent}, {"name", 5}})["error"],
              "invalid args `name` for command `list_folder`: expected a string, found number");
}

TEST_F(Headless, VideoInfoWithABrowserSignIn) {
    script(json::object());
    // The browser's name adds two arguments, `--cookies-from-browser` and the name, just before
    // the link.
    const auto signed_in = call("get_video_info", {{"url", watch_link}, {"signInBrowser", "firefox"}});
    EXPECT_EQ(signed_in["ok"]["id"], "abc123DEF45") << signed_in.dump();
    EXPECT_EQ(call("get_video_info", {{"url", watch_link}, {"signInBrowser", nullptr}})["ok"]["id"], "abc123DEF45");
    // Both calls used the same app folder, so the record holds the runs of two separate hosts in
    // the order they were made.
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--ignore-config", "--no-playlist", "--skip-download",
                                                 "--dump-single-json", "--no-warnings", "--cookies-from-browser",
                                                 "firefox", watch_link}));
    // Six is the five fixed options and the link, the same as when no browser is given at all.
    EXPECT_EQ(runs[1].size(), 6u) << "null is no browser";

    // A name yt-dlp would read more into fails before any run; a name that is no text is not an argument.
    EXPECT_EQ(call("get_video_info", {{"url", watch_link}, {"signInBrowser", "firefox::container"}})["error"],
              app_error(errors::cookies_unavailable));
    // The answer is about the link although a browser name came with it.
    EXPECT_EQ(call("get_video_info", {{"url", "https://vimeo.com/1"}, {"signInBrowser", "safari"}})["error"]["code"],
              "invalid_url");
    // A number gives a plain text as the error, unlike the unusable name above, which gives an
    // error object.
    const auto refused = call("get_video_info", {{"url", watch_link}, {"signInBrowser", 7}});
    EXPECT_TRUE(refused["error"].is_string()) << refused.dump();
    // Still the two runs from the start: none of the three refused calls reached the engine.
    EXPECT_EQ(test_support::fake_engine_runs(app_dir.path()).size(), 2u);
}

TEST_F(Headless, StatusListsTheBrowsersWithAProfileFolder) {
    script(json::object());
    TempDir home;
    // Firefox is found in its snap folder directly under HOME, so it appears in both lists below
    // whatever XDG_CONFIG_HOME says.
    std::filesystem::create_directories(home.path() / "snap/firefox/common/.mozilla/firefox");
    std::filesystem::create_directories(home.path() / "conf/vivaldi");
    std::filesystem::create_directories(home.path() / ".config/google-chrome");  // not where XDG_CONFIG_HOME points
    const std::vector<std::string> environment = {"HOME=" + home.path().string(),
                                                  "XDG_CONFIG_HOME=" + (home.path() / "conf").string()};
    using Names = std::vector<std::string>;
    // With XDG_CONFIG_HOME pointing to `conf`, Vivaldi's folder counts and the Chrome folder under
    // `.config` does not. The order of the names is part of the check.
    EXPECT_EQ(call("get_app_status", json::object(), environment)["ok"]["signInBrowsers"].get<Names>(),
              (Names{"firefox", "vivaldi"}));
    // An empty XDG_CONFIG_HOME counts as unset, so the search falls back to `.config` under HOME:
    // Chrome appears and Vivaldi goes.
    const std::vector<std::string> default_config = {"HOME=" + home.path().string(), "XDG_CONFIG_HOME="};
    EXPECT_EQ(call("get_app_status", json::object(), default_config)["ok"]["signInBrowsers"].get<Names>(),
              (Names{"firefox", "chrome"}));
}

TEST_F(Headless, VideoInfoFailuresAreAppErrors) {
    struct Case {
        const char* name;
        json metadata_steps;
        // Null means that the exact details are not fixed: the loop then checks code and message
        // and only that the details are a text.
        nlohmann::ordered_json expected;
    };
    // The engine's error output becomes the details, its line break included. In the killed case
    // the byte ff is not valid UTF-8 and arrives as the replacement character, so the answer stays
    // valid JSON. An id that is a number counts as no id, while two JSON values in a row or no
    // output at all count as unreadable.
    const Case cases[] = {
        {"private", json::array({{{"stderr", "ERROR: [youtube] x: Private video\n"}}, {{"exit", 1}}}),
         app_error(errors::restricted_private, "ERROR: [youtube] x: Private video\n")},
        {"killed", json::array({{{"stderr_hex", "ff0a"}}, {{"signal", 9}}}),
         app_error(errors::download_failed, "\xEF\xBF\xBD\n")},
        {"no id", json::array({{{"stdout", "{\"id\": 5, \"title\": \"t\"}\n"}}}), app_error(errors::metadata_failed)},
        {"two values", json::array({{{"stdout", "{\"id\": \"x\"}\n{}\n"}}}), nullptr},
        {"nested too deep",
         json::array({{{"stdout", "{\"id\": \"abc123DEF45\", \"x\": " + std::string(100000, '[') +
                                      std::string(100000, ']') + "}\n"}}}),
         app_error(errors::metadata_unreadable, "the JSON text is nested deeper than 64 levels")},
        {"nothing", json::array(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the call, since each turn's host runs the engine with the steps of this
        // case.
        script({{"metadata", c.metadata_steps}});
        const auto error = call("get_video_info", {{"url", watch_link}})["error"];
        if (c.expected.is_null()) {
            EXPECT_EQ(error["code"], "metadata_failed");
            // The code is the same as for metadata without an id; the message is what tells the
            // two failures apart.
            EXPECT_EQ(error["message"], errors::metadata_unreadable.message);
            EXPECT_TRUE(error["details"].is_string());
        } else {
            EXPECT_EQ(error, c.expected);
        }
    }

    // A link without its scheme is refused as malformed; the host does not put https in front of
    // it.
    EXPECT_EQ(call("get_video_info", {{"url", "youtube.com/watch?v=abc123DEF45"}})["error"]["message"],
              errors::invalid_url_malformed.message);
    EXPECT_EQ(call("get_video_info", {{"url", "https://vimeo.com/1"}})["error"], app_error(errors::invalid_url_host));

    // An engine that cannot start is the engine's failure, whose way out is its update.
    std::filesystem::remove(app_dir.path() / "yt-dlp");
    const auto missing = call("get_video_info", {{"url", watch_link}})["error"];
    EXPECT_EQ(missing["code"], "engine_missing");
    EXPECT_EQ(missing["message"], errors::engine_missing.message);
    // Searched for within the details, so the text around the system's own message may differ.
    EXPECT_NE(missing["details"].get<std::string>().find("No such file or directory"), std::string::npos);
}

TEST_F(Headless, ShellRefusalsAreTexts) {
    HeadlessProcess host(executable);
    host.send(json{{"id", "a"}, {"cmd", "get_video_info"}, {"args", {{"url", nullptr}}}});
    // Command names are matched with their case, so this is an unknown command even though its
    // arguments are good.
    host.send(json{{"id", "b"}, {"cmd", "Get_Video_Info"}, {"args", {{"url", watch_link}}}});
    host.send(json{{"id", "c"}, {"cmd", "open_file"}, {"args", {{"path", 5}}}});
    host.send(std::string("not json at all"));
    // Has an id but no command, so it is no request: the answer carries a null id rather than "d",
    // and a caller cannot match it to its line.
    host.send(json{{"id", "d"}, {"args", json::object()}});
    // The unknown `extra` argument does not make the call fail.
    host.send(json{{"id", "e"}, {"cmd", "choose_download_dir"}, {"args", {{"current", ""}, {"extra", 1}}}});
    EXPECT_EQ(host.answer("a")["error"],
              "invalid args `url` for command `get_video_info`: expected a string, found null");
    EXPECT_EQ(host.answer("b")["error"], "command Get_Video_Info not found");
    EXPECT_EQ(host.answer("c")["error"], "invalid args `path` for command `open_file`: expected a string, found number");
    EXPECT_EQ(host.answer("e"), (nlohmann::ordered_json{{"id", "e"}, {"ok", nullptr}})) << "no dialog without a window";
    EXPECT_EQ(host.finish(), 0);
    // The two lines without a usable request. Waiting for the other answers set them aside here,
    // because their null id matches none of the ids waited for.
    ASSERT_EQ(host.seen.size(), 2u);
    for (const auto& line : host.seen) {
        EXPECT_TRUE(line["id"].is_null());
        EXPECT_TRUE(line["error"].is_string());
    }
}

TEST_F(Headless, EveryLineIsAnsweredOnceAndTheHostGoesOn) {
    const nlohmann::ordered_json not_a_request = "expected {\"id\": ..., \"cmd\": \"<name>\", \"args\": {...}}";
    const nlohmann::ordered_json too_deep = "the JSON text is nested deeper than 64 levels";
    const nlohmann::ordered_json bad_id = "expected an id that is null, a number or a string of at most 256 bytes";
    const auto refused = [](const nlohmann::ordered_json& text) {
        return nlohmann::ordered_json{{"id", nullptr}, {"error", text}};
    };
    // With no download running, `cancel_download` still succeeds with null. Its answer holds
    // nothing but the id, which makes it a handy probe for how ids and lines are read.
    const auto cancelled = [](const nlohmann::ordered_json& id) {
        return nlohmann::ordered_json{{"id", id}, {"ok", nullptr}};
    };
    // The id is pasted in as raw JSON, so a string id has to bring its own quotes; this is what
    // lets the cases use arrays, objects and broken text as ids.
    const auto cancel_with_id = [](const std::string& id) {
        return "{\"id\": " + id + ", \"cmd\": \"cancel_download\"}";
    };
    // The object around "args" and "args" itself count as two levels.
    const auto cancel_with_args_depth = [](std::size_t depth) {
        // A depth of 64 gives 62 arrays inside the two objects and is still accepted; 65 gives 63
        // arrays and is refused. The depth must be at least 2, or the unsigned subtraction wraps
        // round to a huge length.
        return "{\"id\": 1, \"cmd\": \"cancel_download\", \"args\": {\"x\": " + std::string(depth - 2, '[') +
               std::string(depth - 2, ']') + "}}";
    };
    const std::string nested_id = std::string(100000, '[') + std::string(100000, ']');
    // Exactly the longest id allowed; the case that is one byte too long adds a single letter to
    // it.
    const std::string limit_id(256, 'i');
    // Built by count, because a string made from the literal "\0" would stop at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    // Each line has exactly one answer. Two requests joined by a NUL byte are one refused line,
    // not two answers, and a refusal carries a null id even when the line held a readable one.
    const struct {
        const char* name;
        std::string line;
        nlohmann::ordered_json answer;
    } cases[] = {
        {"a NUL byte after a whole request", cancel_with_id("1") + nul + cancel_with_id("2"), refused(not_a_request)},
        {"a NUL byte first", nul + cancel_with_id("3"), refused(not_a_request)},
        {"a NUL byte inside a string", cancel_with_id("\"a" + nul + "b\""), refused(not_a_request)},
        {"an id nested 100000 deep", cancel_with_id(nested_id), refused(too_deep)},
        {"arguments nested 100000 deep", cancel_with_args_depth(100000), refused(too_deep)},
        {"nested to the limit", cancel_with_args_depth(64), cancelled(1)},
        {"nested one beyond the limit", cancel_with_args_depth(65), refused(too_deep)},
        {"an array id", cancel_with_id("[1, 2]"), refused(bad_id)},
        {"an object id", cancel_with_id("{\"a\": 1}"), refused(bad_id)},
        {"a true id", cancel_with_id("true"), refused(bad_id)},
        {"an id one byte too long", cancel_with_id("\"" + limit_id + "i\""), refused(bad_id)},
        {"an id at the limit", cancel_with_id("\"" + limit_id + "\""), cancelled(limit_id)},
        {"a fractional id", cancel_with_id("-1.5"), cancelled(-1.5)},
        {"a null id", cancel_with_id("null"), cancelled(nullptr)},
        {"no id", "{\"cmd\": \"cancel_download\"}", cancelled(nullptr)},
        {"a line of two megabytes",
         "{\"id\": 1, \"cmd\": \"cancel_download\", \"args\": {\"x\": \"" + std::string(2 << 20, 'x') + "\"}}",
         refused("a request line must not be longer than 1048576 bytes")},
    };
    // One host takes all the lines, so a line that stopped it or put it out of step would spoil
    // the answers that follow.
    HeadlessProcess host(executable);
    for (const auto& c : cases) host.send(c.line);
    // Follows the line of two megabytes, so its answer also shows that the rest of an overlong
    // line is skipped and not read as further requests.
    host.send(cancel_with_id("\"still here\""));
    EXPECT_EQ(host.finish(), 0);
    // Inline commands and refusals answer at once, so the answers come in the order of the lines.
    const auto lines = host.remaining_lines();
    // Stops the test on a wrong count, since the loop below indexes `lines` by case; the extra one
    // is the closing request.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].answer) << cases[i].name;
    EXPECT_EQ(lines.back(), cancelled("still here"));
}

TEST_F(Headless, CallsRunSideBySideAndEndOfInputWaitsForThem) {
    // The pause keeps both queries running while the cancel is answered and the input ends.
    script({{"metadata", json::array({{{"sleep", 1.0}}, {{"stdout", "{\"id\":\"abc123DEF45\"}"}}})}});
    HeadlessProcess host(executable);
    host.send(json{{"id", 1}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
    host.send(json{{"id", 2}, {"cmd", "get_video_info"}, {"args", {{"url", "https://youtu.be/abc123DEF45"}}}});
    // Cancels downloads only: the two metadata queries still end with their results.
    host.send(json{{"id", 3}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(host.answer(3), (nlohmann::ordered_json{{"id", 3}, {"ok", nullptr}})) << "inline answers do not wait for tasks";
    // The input ends while the queries are still running; the host finishes them, writes their
    // answers and only then exits with 0.
    EXPECT_EQ(host.finish(), 0);
    const auto lines = host.remaining_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Either query may finish first, so the lines are checked without regard to their ids.
    for (const auto& line : lines) EXPECT_EQ(line["ok"]["id"], "abc123DEF45");
}

TEST_F(Headless, DownloadEventsPrecedeItsAnswer) {
    script(json::object());
    TempDir downloads;
    HeadlessProcess host(executable);
    host.send(json{{"id", 7},
                   {"cmd", "download_video"},
                   {"args",
                    {{"request",
                      {{"url", watch_link}, {"title", "T"}, {"videoId", "abc123DEF45"}, {"quality", 360},
                       {"outputDir", downloads.path().string()}}}}}});
    // Waiting for the answer sets aside each line that came before it, so `seen` then holds the
    // download's events in order.
    const auto answer = host.answer(7);
    EXPECT_EQ(answer["ok"]["filePath"], (downloads.path() / "T [abc123DEF45].mp4").string());
    std::vector<std::string> stages;
    for (const auto& line : host.seen) {
        EXPECT_EQ(line["event"], "download-progress");
        stages.push_back(line["payload"]["stage"]);
    }
    // `downloading_video` stands twice because each progress event is listed, not each change of
    // stage.
    EXPECT_EQ(stages, (std::vector<std::string>{"fetching", "downloading_video", "downloading_video", "merging"}));
    // The first event has the same keys as later ones; figures not known yet are null, while the
    // percentage starts at 0.0.
    EXPECT_EQ(host.seen.front()["payload"].dump(),
              R"({"stage":"fetching","percent":0.0,"downloaded":null,"total":null,"speed":null,"eta":null,)"
              R"("message":"جلب مسارات الفيديو والصوت"})");
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(Headless, ACancelRightAfterADownloadCancelsThatDownload) {
    // Left alone, every download would end with its file long after the test gave up.
    script({{"download", json::array({{{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                                      {{"sleep", 60}},
                                      {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}}})}});
    TempDir downloads;
    // The same host serves all forty rounds, so a cancel that left something behind would disturb
    // the next download.
    HeadlessProcess host(executable);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const json download{{"id", "download"},
                            {"cmd", "download_video"},
                            {"args",
                             {{"request",
                               {{"url", watch_link}, {"title", "T"}, {"videoId", "abc123DEF45"}, {"quality", 360},
                                {"outputDir", downloads.path().string()}}}}}};
        const json cancel{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}};
        // One write: the host reads both lines before either has done anything.
        host.send(download.dump() + "\n" + cancel.dump());
        // The cancel's own answer says only that it was taken; that it met the download shows in
        // the download's error.
        EXPECT_EQ(host.answer("cancel")["ok"], nullptr);
        EXPECT_EQ(host.answer("download")["error"]["code"], "cancelled");
        // Drops the progress events set aside in this round, which would otherwise pile up over
        // the rounds.
        host.seen.clear();
        // Checked without waiting: the partial file must be gone by the time the download is
        // answered.
        EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
    }
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(Headless, AppStatusReadsTheDownloadsFolderAndEngineVersion) {
    // The blank in front and the CR LF behind are trimmed from the version the status reports.
    script({{"version", json::array({{{"stdout", " 2024.01.02\r\n"}}})}});
    TempDir config;
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // host reads it. `$HOME` inside it is replaced with the HOME given to the host.
    std::ofstream(config.path() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
    const auto status = call("get_app_status", json::object(),
                             {"XDG_CONFIG_HOME=" + config.path().string(), "HOME=/home/someone"});
    // The age counts from 2024-01-02 to today, so only its presence and kind are fixed here.
    auto ok = status["ok"];
    // Ends the test if the kind is wrong, because reading the number below would otherwise throw.
    ASSERT_TRUE(ok["engineAgeDays"].is_number_integer()) << ok.dump();
    // Only a lower bound, as the age grows by one each day. It needs a system clock at least 700
    // days past the date in the engine's version.
    EXPECT_GE(ok["engineAgeDays"].get<std::int64_t>(), 700);
    // Taken out so that everything left can be compared as exact text.
    ok.erase("engineAgeDays");
    EXPECT_EQ(ok.dump(),
              R"({"downloadDir":"/home/someone/Telechargements","engineVersion":"2024.01.02","appVersion":"1.0.0",)"
              R"("signInBrowsers":[]})");

    std::filesystem::remove(app_dir.path() / "yt-dlp");
    // Without an engine the whole status is an error, not a status with an empty version.
    EXPECT_EQ(call("get_app_status", json::object())["error"]["code"], "engine_missing");
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// The desktop's handler replaced by a stand-in that records what it was given.
class Opening : public Headless {
protected:
    void SetUp() override {
        // The base set-up has to run as well, or there would be no host to start.
        Headless::SetUp();
        std::filesystem::create_directory(bin.path() / "bin");
        const auto stand_in = bin.path() / "bin" / "xdg-open";
        // Appends one line per start with all its arguments joined by blanks. The log lies outside
        // the `bin` folder that goes on PATH, and the quotes keep a path with blanks whole.
        std::ofstream(stand_in) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (bin.path() / "opened.log").string()
                                << "'\n";
        // A file made by a stream is not executable, and the host could not start it as a program.
        std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
        // A blank in the name and an upper-case extension, both of which have to be accepted.
        std::ofstream(files.path() / "clip one.MP4") << "v";
        std::ofstream(files.path() / "movie.mkv") << "v";
        std::ofstream(files.path() / "talk.M4a") << "a";
        // A folder whose name ends like a video's: the name alone must not be enough.
        std::filesystem::create_directory(files.path() / "clips.mp4");
        // The two links are opposites: this one has a fitting name but leads to an mkv, the next
        // has no extension but leads to an mp4. Judging the target and not the link refuses the
        // first and accepts the second.
        std::filesystem::create_symlink(files.path() / "movie.mkv", files.path() / "fake.mp4");
        std::filesystem::create_symlink(files.path() / "clip one.MP4", files.path() / "shortcut");
    }

    nlohmann::ordered_json open(const std::string& cmd, const json& args, const std::string& path_variable) {
        return call(cmd, args, {"PATH=" + path_variable});
    }
    nlohmann::ordered_json open(const std::string& cmd, const json& args) {
        return open(cmd, args, (bin.path() / "bin").string() + ":/usr/bin:/bin");
    }

    // The host's answer does not show that the handler has written its line yet, so the log is
    // read again every 20 ms, at most 500 times or about ten seconds. Each turn starts from an
    // empty list, so no line is counted twice, and on running out of time the lines found so far
    // are returned.
    std::vector<std::string> opened(std::size_t expected) {
        std::vector<std::string> lines;
        for (int attempt = 0; attempt < 500 && lines.size() < expected; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines.clear();
            std::ifstream log(bin.path() / "opened.log");
            for (std::string line; std::getline(log, line);) lines.push_back(line);
        }
        return lines;
    }

    TempDir bin;
    TempDir files;
};

TEST_F(Opening, HandsTheCanonicalPathToTheDesktop) {
    const std::string clip = (files.path() / "clip one.MP4").string();
    // Leads into an existing folder and back out; the handler must get the plain path without the
    // detour.
    const std::string roundabout = (files.path() / "clips.mp4" / ".." / "clip one.MP4").string();
    EXPECT_EQ(open("open_file", {{"path", roundabout}})["ok"], nullptr);
    EXPECT_EQ(open("open_file", {{"path", (files.path() / "shortcut").string()}})["ok"], nullptr);
    // The handler gets the folder that holds the file, not the file itself.
    EXPECT_EQ(open("open_folder", {{"path", clip}})["ok"], nullptr);
    EXPECT_EQ(open("open_x_profile", json::object())["ok"], nullptr);
    // Sound files are accepted like videos, again whatever the case of the extension.
    const std::string sound = (files.path() / "talk.M4a").string();
    EXPECT_EQ(open("open_file", {{"path", sound}})["ok"], nullptr);
    EXPECT_EQ(open("open_folder", {{"path", sound}})["ok"], nullptr);
    // One entry per call in the order made: the detour and the link both give the clip, then its
    // folder, the profile page, the sound file and its folder. The expected paths start from
    // `files.path()`, so that path must itself be free of symbolic links.
    EXPECT_EQ(opened(6), (std::vector<std::string>{clip, clip, files.path().string(), "https://x.com/tovra_app", sound,
                                                   files.path().string()}));
}

TEST_F(Opening, RefusesWhatIsNotAnExistingMp4File) {
    // Refused for three different reasons: another extension, a folder, and a link whose target is
    // not a video of the right kind.
    for (const char* name : {"movie.mkv", "clips.mp4", "fake.mp4"}) {
        for (const char* cmd : {"open_file", "open_folder"}) {
            EXPECT_EQ(open(cmd, {{"path", (files.path() / name).string()}})["error"], app_error(errors::invalid_file))
                << cmd << " " << name;
        }
    }
    // An empty path is reported like a file that has gone, with the system's message in the
    // details.
    for (const std::string& missing : {(files.path() / "gone.mp4").string(), std::string()}) {
        const auto error = open("open_file", {{"path", missing}})["error"];
        EXPECT_EQ(error["code"], "file_missing");
        EXPECT_EQ(error["message"], errors::file_missing.message);
        EXPECT_NE(error["details"].get<std::string>().find("No such file or directory"), std::string::npos);
    }
    EXPECT_TRUE(opened(0).empty());
}

TEST_F(Opening, ReportsAHandlerThatCannotStart) {
    const std::string clip = (files.path() / "clip one.MP4").string();
    // The three commands share the code `open_failed`, so the messages are what tells the user
    // which action did not work.
    const std::pair<const char*, CatalogueEntry> cases[] = {
        {"open_file", errors::open_file_failed},
        {"open_folder", errors::open_folder_failed},
        {"open_x_profile", errors::open_profile_failed},
    };
    for (const auto& [cmd, expected] : cases) {
        // This PATH has no `xdg-open` in it. The clip exists and is of an accepted kind, so the
        // path check passes and the start of the handler is what fails; the profile command takes
        // no path and ignores it.
        const auto error = open(cmd, {{"path", clip}}, "/nonexistent")["error"];
        EXPECT_EQ(error["code"], "open_failed") << cmd;
        EXPECT_EQ(error["message"], expected.message) << cmd;
        EXPECT_TRUE(error["details"].is_string()) << cmd;
    }
}

}  // namespace
}  // namespace tovra
