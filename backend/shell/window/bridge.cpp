/*
 * Carries calls from the page to the dispatcher, and answers and events back to it. A call is
 * stored under a number with WebKit's reply object, its answer enters the queue from whichever
 * thread finished it, and the queue's sink looks the number up and replies. pending_ and view_
 * have no lock, so receiving, delivering and closing must share one thread; only the count of open
 * calls has its own mutex. Call install and then connect before the page makes calls.
 */
#include "shell/window/bridge.h"

#include <webkit2/webkit2.h>

#include "shell/page_call.h"
#include "shell/window/bridge_script.h"

namespace tovra::window {
namespace {

using nlohmann::ordered_json;

// Texts may carry whatever a command name or a tool's output held; never let a stray byte
// turn an answer into an exception.
std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The page sees only two shapes, told apart by "ok"; a rejection's "error" is plain text where a
// failure's is the command's JSON value. Moves the value out, so an answer can be wrapped only
// once.
std::string envelope(CallAnswer& answer) {
    ordered_json result;
    if (auto* success = std::get_if<CallSuccess>(&answer)) {
        result["ok"] = true;
        result["result"] = std::move(success->value);
    } else if (auto* failure = std::get_if<CallFailure>(&answer)) {
        result["ok"] = false;
        result["error"] = std::move(failure->error);
    } else {
        result["ok"] = false;
        result["error"] = std::get<CallRejection>(answer).text;
    }
    return dump(result);
}

}  // namespace

// Both sinks capture this, so the Bridge must stay at one address while the queue can deliver.
Bridge::Bridge()
    : queue_(MainQueue::Sink{
          [this](std::vector<QueuedEvent>& events) { deliver(events); },
          [this](QueuedAnswer& answer) { this->answer(answer); },
      }) {}

Bridge::~Bridge() { close(); }

void Bridge::install(WebKitUserContentManager* content) {
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_message_handler, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_message_handler;
    // The signal holds a bare pointer to this Bridge, which must therefore outlive any message the
    // content manager can still deliver.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
}

void Bridge::connect(Dispatcher& dispatcher, WebKitWebView* view) {
    dispatcher_ = &dispatcher;
    view_ = view;
}

int Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, void* self) {
    static_cast<Bridge*>(self)->receive(message, reply);
    // TRUE tells WebKit that the message is handled; the reply may follow later because receive
    // takes its own reference.
    return TRUE;
}

void Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    const std::uint64_t id = ++last_call_id_;
    pending_.emplace(id, PendingCall{webkit_script_message_reply_ref(reply),
                                     static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)))});
    {
        // Counted before dispatch, since an inline command answers inside that call and would
        // otherwise take the count below zero.
        std::lock_guard guard(calls_mutex_);
        ++calls_in_flight_;
    }
    // Answers, even inline ones, go through the queue so that they stay behind the events a
    // command emitted before answering.
    Responder respond = [this, id](CallAnswer answer) {
        // Pushed before the count drops, so once wait_for_calls sees zero, every answer has been
        // offered to the queue.
        queue_.push(QueuedAnswer{id, std::move(answer)});
        call_finished();
    };

    char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    auto call = read_page_call(text == nullptr ? "" : text);
    g_free(text);
    // A malformed message gets its own error even while no dispatcher is connected.
    if (!call || dispatcher_ == nullptr) {
        respond(CallRejection{call ? std::string("the shell is not ready for calls") : call.error()});
        return;
    }
    dispatcher_->dispatch(call->command, std::move(call->arguments), std::move(respond));
}

void Bridge::answer(QueuedAnswer& answer) {
    auto found = pending_.find(answer.call_id);
    // close has already released the reply, so a late answer has nobody to go to.
    if (found == pending_.end()) return;
    auto [reply, context] = found->second;
    // The two pointers were copied out first; their references now belong to this function, which
    // drops both at the end.
    pending_.erase(found);

    const std::string text = envelope(answer.answer);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

void Bridge::deliver(std::vector<QueuedEvent>& events) {
    if (view_ == nullptr) return;
    ordered_json batch = ordered_json::array();
    // Two events become [["a", {...}], ["b", {...}]], handed to the page in one script call in
    // queue order.
    for (auto& event : events) batch.push_back(ordered_json::array({std::move(event.name), std::move(event.payload)}));
    // JSON is valid JavaScript (U+2028 and U+2029 included), so the batch is its own literal.
    const std::string script = std::string(bridge_delivery_function) + "(" + dump(batch) + ");";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Expected<Done, std::string> Bridge::emit(std::string name, nlohmann::ordered_json payload) {
    if (!queue_.push(QueuedEvent{std::move(name), std::move(payload)})) {
        return fail(std::string("the window is closed; no page listens for events"));
    }
    return Done{};
}

// Drops the calls still waiting without answering them. Workers may finish afterwards: their push
// comes to nothing, but call_finished still runs, so the count can reach zero. The destructor
// calls this again, and clearing pending_ keeps the references from being dropped twice.
void Bridge::close() {
    queue_.close();
    view_ = nullptr;
    for (auto& [id, call] : pending_) {
        webkit_script_message_reply_unref(call.reply);
        g_object_unref(call.context);
    }
    pending_.clear();
}

void Bridge::call_finished() {
    std::lock_guard guard(calls_mutex_);
    if (--calls_in_flight_ == 0) calls_done_.notify_all();
}

// Waits for handlers to finish, not for the page to receive their answers. Returns at once when no
// call is open, and false if some still are after the limit.
bool Bridge::wait_for_calls(std::chrono::milliseconds limit) {
    std::unique_lock guard(calls_mutex_);
    return calls_done_.wait_for(guard, limit, [this] { return calls_in_flight_ == 0; });
}

}  // namespace tovra::window
