// How the headless host ends while tools run: whatever ends it, the tools' processes end as
// well, and where the host gets the chance to tidy up, no temporary file is left behind.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "../support/escapees.h"
#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::eventually;
using test_support::HeadlessProcess;
using test_support::TempDir;

constexpr const char* watch_link = "https://www.youtube.com/watch?v=abc123DEF45";
constexpr const char* ten_percent = "TOVRA_PROGRESS| 10.0%|   1.00MiB|  10.00MiB|   1.00MiB/s|00:09|avc1.64001F|none\n";

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// The one tool the host runs (its guard aside): the leader of its own process group. Between
// the clone and its own setpgid the child is still in the host's group, and this test may look
// just then.
pid_t running_tool(pid_t host) {
    std::vector<pid_t> tools;
    const auto leads_its_group = [](pid_t pid) {
        return test_support::process_status(pid).value_or(test_support::ProcessStatus{}).group == pid;
    };
    EXPECT_TRUE(eventually([&] {
        tools = test_support::tools_of(host);
        return tools.size() == 1 && leads_its_group(tools[0]);
    })) << ::testing::PrintToString(tools) << " never led its own group";
    EXPECT_EQ(tools.size(), 1u);
    return tools.empty() ? 0 : tools[0];
}

std::optional<int> wait_for_end(HeadlessProcess& host) {
    std::optional<int> status;
    EXPECT_TRUE(eventually([&] { return (status = host.ended_status()).has_value(); })) << "the host went on";
    return status;
}

class HeadlessLifetime : public ::testing::Test {
protected:
    void SetUp() override { executable = test_support::install_headless(app_dir.path()); }

    json download_call() const {
        return json{{"id", 1},
                    {"cmd", "download_video"},
                    {"args",
                     {{"request",
                       {{"url", watch_link}, {"title", "T"}, {"videoId", "abc123DEF45"}, {"quality", 720},
                        {"outputDir", downloads.path().string()}}}}}};
    }

    TempDir app_dir;
    TempDir downloads;
    std::filesystem::path executable;
};

TEST_F(HeadlessLifetime, TheDownloadsProcessesEndWithTheHost) {
    enum class Ending { signal, closed_output };
    const struct {
        const char* name;
        Ending ending;
        int signal;        // sent, or expected to end the host
        bool tidies_up;    // the host had the chance to stop the download itself
    } cases[] = {
        // Nothing runs in the host any more; the kernel stops the tool, the tool's guard the
        // rest of its group, and the temporary files wait for the next start-up.
        {"SIGKILL", Ending::signal, SIGKILL, false},
        {"SIGTERM", Ending::signal, SIGTERM, true},
        {"SIGINT", Ending::signal, SIGINT, true},
        {"SIGHUP", Ending::signal, SIGHUP, true},
        // The caller closed its end of our output: ends as SIGPIPE would have ended it.
        {"closed output", Ending::closed_output, SIGPIPE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json steps = json::array({{{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "partial"}}}}});
        steps.push_back({{"spawn_sleeper", 300}});
        // And one that left the group: a session of its own, writing into the download's folder.
        const auto escapee_pid = app_dir.path() / "escapee.pid";
        steps.push_back(test_support::escapee_step("setsid", "{output:f137.mp4.part}", escapee_pid.string()));
        steps.push_back({{"stdout", ten_percent}});
        steps.push_back({{"sleep", 300}});
        test_support::install_fake_engine(app_dir.path(), {{"download", steps}});

        HeadlessProcess host(executable);
        host.send(download_call());
        // At 10 % the tool runs and its temporary file exists.
        const auto at_ten_percent = [](const nlohmann::ordered_json& line) {
            return line.value("event", "") == "download-progress" && line["payload"]["percent"] == 10.0;
        };
        while (!at_ten_percent(host.read())) {
        }
        const pid_t tool = running_tool(host.pid());
        ASSERT_NE(tool, 0);
        ASSERT_FALSE(entries(downloads.path()).empty());
        EXPECT_EQ(test_support::living_members_of_group(tool).size(), 2u) << "tool and grandchild";

        if (c.ending == Ending::signal) {
            ASSERT_EQ(::kill(host.pid(), c.signal), 0);
        } else {
            host.close_output();
        }
        if (c.tidies_up && c.ending == Ending::signal) {
            EXPECT_EQ(host.answer(1)["error"]["code"], "cancelled");
        }
        const auto status = wait_for_end(host);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "wait status " << *status;

        EXPECT_TRUE(eventually([&] { return test_support::living_members_of_group(tool).empty(); }))
            << ::testing::PrintToString(test_support::living_members_of_group(tool));
        const pid_t escapee = test_support::read_pid(escapee_pid);
        ASSERT_GT(escapee, 1);
        EXPECT_TRUE(eventually([&] {
            const auto status = test_support::process_status(escapee);
            return !status || status->state == 'Z';
        })) << "what left the group ends with the host too";
        // Tidying up comes before the end, so there is nothing to wait for here.
        if (c.tidies_up) {
            EXPECT_EQ(entries(downloads.path()), std::vector<std::string>{});
        }
        for (const auto& name : entries(downloads.path())) std::filesystem::remove(downloads.path() / name);
    }
}

TEST_F(HeadlessLifetime, EveryOtherToolRunEndsWithTheHostToo) {
    // A metadata query that would hold the host for minutes if it were waited for.
    test_support::install_fake_engine(app_dir.path(), {{"metadata", json::array({{{"sleep", 300}}})}});
    HeadlessProcess host(executable);
    host.send(json{{"id", 1}, {"cmd", "get_video_info"}, {"args", {{"url", watch_link}}}});
    const pid_t tool = running_tool(host.pid());
    ASSERT_NE(tool, 0);

    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    EXPECT_EQ(host.answer(1)["error"]["code"], "download_failed") << "the query was stopped";
    const auto status = wait_for_end(host);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
    EXPECT_TRUE(eventually([&] { return test_support::living_members_of_group(tool).empty(); }));
}

}  // namespace
}  // namespace tovra
