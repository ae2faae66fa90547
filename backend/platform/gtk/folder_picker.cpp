/*
 * Lets a worker thread ask for a folder through a dialog that runs on the GTK main thread. pick()
 * queues a request on the main loop and blocks on its future; show() opens the dialog there, and
 * finish() delivers the answer, whether it comes from the user's response or from close(). The
 * mutex guards the open set, the closed flag and each request's answered flag.
 */
#include "platform/gtk/folder_picker.h"

#include <future>

#include <gtk/gtk.h>

namespace tovra::platform::gtk {

struct FolderPicker::Request {
    FolderPicker* owner;
    std::string title;
    std::optional<std::filesystem::path> starting_folder;
    std::promise<Answer> answer;
    bool answered = false;                  // under owner->mutex_
    GtkFileChooserNative* dialog = nullptr;  // main thread only
};

namespace {

void release_dialog(GtkFileChooserNative* dialog) {
    // Destroying a native dialog hides it but does not drop our reference, so the unref below is
    // still needed.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    // Not from inside the dialog's own response emission.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer object) -> gboolean {
            g_object_unref(object);
            return G_SOURCE_REMOVE;
        },
        dialog, nullptr);
}

}  // namespace

FolderPicker::~FolderPicker() { close(); }

void FolderPicker::set_parent(GtkWindow* parent) { parent_ = parent; }

FolderPicker::Answer FolderPicker::pick(std::string title, std::optional<std::filesystem::path> starting_folder) {
    // Waiting here would block the very loop that has to run show_on_main, and the answer would
    // never come.
    if (g_main_context_is_owner(g_main_context_default())) {
        return fail(std::string("the folder picker cannot wait on the thread that runs it"));
    }
    auto request = std::make_shared<Request>(Request{this, std::move(title), std::move(starting_folder), {}, false, nullptr});
    auto answer = request->answer.get_future();
    {
        // Checking and inserting under one lock leaves no gap: close() either finds the request in
        // the set or has already set closed_.
        std::lock_guard guard(mutex_);
        if (closed_) return std::optional<std::filesystem::path>();
        open_.insert(request);
    }
    // The heap-held shared_ptr keeps the request alive until the main loop is done with the call,
    // even if finish() has dropped it from the set.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, show_on_main, new std::shared_ptr<Request>(request),
        [](gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); });
    return answer.get();
}

int FolderPicker::show_on_main(void* data) {
    const auto& request = *static_cast<std::shared_ptr<Request>*>(data);
    request->owner->show(request);
    return G_SOURCE_REMOVE;
}

void FolderPicker::show(const std::shared_ptr<Request>& request) {
    {
        std::lock_guard guard(mutex_);
        // close() may have answered while the call was still queued; no dialog is opened then.
        if (request->answered) return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->title.c_str(), parent_,
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent_ != nullptr);
    if (request->starting_folder) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request->starting_folder->c_str());
    }
    request->dialog = dialog;
    // A raw pointer is enough because open_ holds the request until finish(), which disconnects
    // this handler before letting go.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FolderPicker::on_response(void* dialog, int response, void* data) {
    auto& request = *static_cast<Request*>(data);
    Answer answer = std::optional<std::filesystem::path>();
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* folder = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        // Null for a location without a local path; the error then names it by its URI.
        char* path = folder == nullptr ? nullptr : g_file_get_path(folder);
        if (path != nullptr) {
            answer = std::optional<std::filesystem::path>(path);
        } else {
            char* uri = folder == nullptr ? nullptr : g_file_get_uri(folder);
            answer = fail(std::string("the chosen folder ") + (uri != nullptr ? uri : "(none)") +
                          " has no local path");
            g_free(uri);
        }
        g_free(path);
        if (folder != nullptr) g_object_unref(folder);
    }
    request.owner->finish(request, std::move(answer));
}

void FolderPicker::finish(Request& request, Answer answer) {
    std::shared_ptr<Request> keep;  // the request outlives its removal from the open set
    {
        std::lock_guard guard(mutex_);
        // The first answer wins, since a promise can be set only once.
        if (request.answered) return;
        request.answered = true;
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->get() == &request) {
                keep = *it;
                open_.erase(it);
                break;
            }
        }
    }
    if (request.dialog != nullptr) {
        g_signal_handlers_disconnect_by_data(request.dialog, &request);
        release_dialog(request.dialog);
        request.dialog = nullptr;
    }
    request.answer.set_value(std::move(answer));
}

void FolderPicker::close() {
    std::set<std::shared_ptr<Request>> open;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        // A copy, because finish() takes the mutex itself and erases from open_ during the loop.
        open = open_;
    }
    for (const auto& request : open) finish(*request, std::optional<std::filesystem::path>());
    parent_ = nullptr;
}

}  // namespace tovra::platform::gtk
