#pragma once

// The page's calls into the dispatcher and the backend's events out to the page, over a
// WebKit script message handler with reply (calls) and script evaluation (events).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "shell/dispatcher.h"
#include "shell/window/main_queue.h"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

class Bridge {
public:
    Bridge();
    ~Bridge();

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Main thread, before the view is created: the injected script and the call channel.
    void install(WebKitUserContentManager* content);
    // Main thread: where calls go and where events are shown.
    void connect(Dispatcher& dispatcher, WebKitWebView* view);

    // Any thread: queues an event for the page's listeners; refused once the window is gone.
    Expected<Done, std::string> emit(std::string name, nlohmann::ordered_json payload);

    // Main thread, once the window is gone: no more events, unanswered calls are let go.
    void close();

    // Waits until every call the page made has been answered by its command (answers that
    // find the window closed count as well). False when the time ran out first.
    bool wait_for_calls(std::chrono::milliseconds limit);

private:
    struct PendingCall {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    static int on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          void* self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    void answer(QueuedAnswer& answer);
    void deliver(std::vector<QueuedEvent>& events);
    void call_finished();

    MainQueue queue_;
    Dispatcher* dispatcher_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::uint64_t last_call_id_ = 0;
    std::unordered_map<std::uint64_t, PendingCall> pending_;  // main thread only

    std::mutex calls_mutex_;
    std::condition_variable calls_done_;
    std::size_t calls_in_flight_ = 0;
};

}  // namespace tovra::window
