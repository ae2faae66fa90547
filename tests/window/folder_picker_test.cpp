// The folder picker on a real (virtual) display: GTK's own dialog stands in for the portal,
// and the test answers it the way a user would.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/gtk/folder_picker.h"
#include "virtual_display.h"

namespace tovra::platform::gtk {
namespace {

namespace fs = std::filesystem;
using Answer = FolderPicker::Answer;

class FolderPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test_support::start_gtk_on_virtual_display()); }
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tovra-picker-" + std::to_string(getpid()));
        fs::create_directories(folder_ / "inner");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Turns the main loop until the picker's dialog is on screen; the loop also has to turn for
    // the dialog to appear at all.
    static GtkFileChooserDialog* wait_for_dialog() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            g_main_context_iteration(nullptr, FALSE);
            GList* windows = gtk_window_list_toplevels();
            GtkFileChooserDialog* found = nullptr;
            for (GList* node = windows; node != nullptr; node = node->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(node->data) && gtk_widget_get_mapped(GTK_WIDGET(node->data))) {
                    found = GTK_FILE_CHOOSER_DIALOG(node->data);
                }
            }
            g_list_free(windows);
            if (found != nullptr) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    // The folder the dialog shows, once it shows `expected` or has had ample time to; it
    // reads folders in the background before it reports them.
    static fs::path shown_folder(GtkFileChooserDialog* dialog, const fs::path& expected) {
        fs::path shown;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown != expected && std::chrono::steady_clock::now() < give_up) {
            g_main_context_iteration(nullptr, FALSE);
            char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            shown = current != nullptr ? fs::path(current) : fs::path();
            g_free(current);
            if (shown != expected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shown;
    }

    // Turns the main loop until the waiting caller has its answer.
    static Answer wait_for(std::future<Answer>& answer) {
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            g_main_context_iteration(nullptr, FALSE);
        }
        return answer.get();
    }

    fs::path folder_;
};

TEST_F(FolderPickerTest, OpensWithTitleAndStartingFolderAndAnswersWithTheChosenFolder) {
    std::future<Answer> answer;  // declared first: the picker, closing, releases it on any way out
    FolderPicker picker;
    answer = std::async(std::launch::async, [&] { return picker.pick("اختر مجلد حفظ فيديوهات TOVRA", folder_); });

    GtkFileChooserDialog* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "اختر مجلد حفظ فيديوهات TOVRA");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_EQ(shown_folder(dialog, folder_), folder_);

    // The user moves on into another folder and takes it.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), (folder_ / "inner").c_str());
    ASSERT_EQ(shown_folder(dialog, folder_ / "inner"), folder_ / "inner");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    Answer result = wait_for(answer);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, folder_ / "inner");
}

TEST_F(FolderPickerTest, ClosingWithoutAChoiceAnswersNothing) {
    std::future<Answer> answer;
    FolderPicker picker;
    answer = std::async(std::launch::async, [&] { return picker.pick("title", std::nullopt); });
    GtkFileChooserDialog* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    Answer result = wait_for(answer);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(FolderPickerTest, ClosingTheApplicationReleasesEveryWaitingCaller) {
    std::future<Answer> open, queued;
    FolderPicker picker;
    open = std::async(std::launch::async, [&] { return picker.pick("title", folder_); });
    ASSERT_NE(wait_for_dialog(), nullptr);
    // A second caller, whose dialog cannot have been shown: the main loop does not turn again
    // before close().
    std::promise<void> asked;
    queued = std::async(std::launch::async, [&] {
        asked.set_value();
        return picker.pick("title", folder_);
    });
    asked.get_future().wait();
    picker.close();

    for (auto* answer : {&open, &queued}) {
        Answer result = wait_for(*answer);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
    }
    Answer later = std::async(std::launch::async, [&] { return picker.pick("title", folder_); }).get();
    ASSERT_TRUE(later.has_value());
    EXPECT_FALSE(later->has_value());
}

TEST_F(FolderPickerTest, RefusesToWaitOnTheThreadThatRunsTheDialog) {
    FolderPicker picker;
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    Answer result = picker.pick("title", std::nullopt);
    g_main_context_release(g_main_context_default());
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace tovra::platform::gtk
