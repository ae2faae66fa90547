#pragma once

// The system folder picker (GtkFileChooserNative: the desktop portal where there is one),
// shown on the GTK main thread on behalf of a worker thread that waits for its answer.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/expected.h"

typedef struct _GtkWindow GtkWindow;

namespace tovra::platform::gtk {

class FolderPicker {
public:
    using Answer = Expected<std::optional<std::filesystem::path>, std::string>;

    FolderPicker() = default;
    ~FolderPicker();

    FolderPicker(const FolderPicker&) = delete;
    FolderPicker& operator=(const FolderPicker&) = delete;

    // Main thread: the window the picker is modal to (none: free-standing).
    void set_parent(GtkWindow* parent);

    // Any thread but the main one, which has to stay free to run the dialog. Blocks until the
    // picker closes. Nothing when it was closed without a choice, or when the application is
    // closing; the error when the chosen folder has no local path.
    Answer pick(std::string title, std::optional<std::filesystem::path> starting_folder);

    // Main thread: closes every open picker, answers every waiting caller with nothing and
    // refuses later requests the same way, so no worker waits for a dialog that cannot come.
    void close();

private:
    struct Request;
    static int show_on_main(void* request);
    static void on_response(void* dialog, int response, void* request);
    void show(const std::shared_ptr<Request>& request);
    void finish(Request& request, Answer answer);

    std::mutex mutex_;
    std::set<std::shared_ptr<Request>> open_;
    bool closed_ = false;
    GtkWindow* parent_ = nullptr;  // main thread only
};

}  // namespace tovra::platform::gtk
