/*
 * Fetches one HTTP or HTTPS resource with blocking libsoup calls and hands the body to a callback
 * piece by piece. Redirects are followed in a loop here, and the status and announced length are
 * checked before the first body read. A watchdog thread shares one cancellable with the blocking
 * calls: when the caller cancels or time runs out, it records the reason and then cancels, and
 * that reason replaces the error text of the interrupted call. A failure can come after pieces
 * were already delivered, so until success is returned they count as incomplete.
 */
#include "platform/http_download.h"

#include <libsoup/soup.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tovra::platform {
namespace {

// Each pointer of this kind owns one reference. unique_ptr skips its deleter when empty, so
// g_object_unref never gets a null.
template <class T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of the error and frees it after copying the message, so the caller's raw pointer
// dangles afterwards; http_get returns right after each use. A null error gives a fixed text.
std::string take_message(GError* error) {
    GErrorPtr owned(error);
    return owned ? std::string(owned->message) : std::string("unknown error");
}

// A zero or negative stall_timeout becomes 1 s, because libsoup reads a timeout of 0 as no timeout
// at all.
GObjectPtr<SoupSession> new_session(const HttpLimits& limits) {
    // "timeout" bounds every socket operation (connecting, waiting for the answer, each body
    // read), which is exactly a stall; a slow but moving transfer is never cut off.
    auto seconds = static_cast<guint>(limits.stall_timeout.count() > 0 ? limits.stall_timeout.count() : 1);
    GObjectPtr<SoupSession> session(
        soup_session_new_with_options("timeout", seconds, "user-agent", "TOVRA", nullptr));
    // Without the decoder no Accept-Encoding is sent, so Content-Length counts the bytes we
    // read and the size cap applies to what actually crosses the wire.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    return session;
}

// More hops than any real release host uses; a loop ends here.
constexpr int max_redirects = 10;

// Other 3xx answers, such as 304, are not followed and end as an "HTTP 304" failure in http_get's
// status check.
bool is_followed_redirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Ends a transfer that runs out of time or is cancelled: libsoup's own timeout only sees a
// stall between bytes, so a watchdog beside the blocking calls cancels them, and they return
// at once with an error that reason() then explains.
class TransferWatch {
public:
    // The thread starts only when there is something to watch for; without a deadline or a cancel
    // flag, explain() just returns the error it was given. `limits` is kept by reference and must
    // outlive this object.
    explicit TransferWatch(const HttpLimits& limits)
        : limits_(limits), start_(std::chrono::steady_clock::now()), cancellable_(g_cancellable_new()) {
        if (limits_.deadline.count() > 0 || limits_.cancel != nullptr) thread_ = std::thread([this] { watch(); });
    }
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;
    ~TransferWatch() {
        {
            // Set under the mutex, so the change cannot fall between the watchdog's test of the
            // flag and its going to sleep, which would lose the wake-up.
            std::lock_guard guard(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        // The thread uses the members of this object, so it must have ended before they are
        // destroyed. It stays joinable even when watch() has already returned.
        if (thread_.joinable()) thread_.join();
    }

    GCancellable* cancellable() const { return cancellable_.get(); }
    // Relaxed order is enough: the count is only a number for allowed_end() and publishes no other
    // data.
    void received(std::uint64_t count) { received_.fetch_add(count, std::memory_order_relaxed); }

    // Why the watchdog stopped the transfer, if it did; otherwise `error`.
    std::string explain(std::string error) const {
        switch (stopped_.load()) {
            case Stop::cancelled:
                return "cancelled";
            case Stop::deadline:
                if (limits_.min_bytes_per_second > 0) {
                    return "the transfer was slower than " + std::to_string(limits_.min_bytes_per_second) +
                           " bytes per second on average";
                }
                return "the transfer took longer than " + std::to_string(limits_.deadline.count()) + " s";
            case Stop::no:
                break;
        }
        return error;
    }

private:
    enum class Stop { no, cancelled, deadline };

    // The end moves as bytes arrive. With a deadline of 30 s and a minimum of 1000 bytes per
    // second, 60000 bytes received earn 60 s, so the transfer may run until 90 s after its start.
    std::chrono::steady_clock::time_point allowed_end() const {
        auto end = start_ + limits_.deadline;
        if (limits_.min_bytes_per_second > 0) {
            // Divided as doubles to keep fractions: 500 bytes at 1000 per second earn half a
            // second, where integers would give none.
            const double earned = static_cast<double>(received_.load(std::memory_order_relaxed)) /
                                  static_cast<double>(limits_.min_bytes_per_second);
            end += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(earned));
        }
        return end;
    }

    void watch() {
        // A cancel is seen within a tenth of a second; the flag has no way to wake us sooner.
        constexpr auto poll = std::chrono::milliseconds(100);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, poll, [this] { return finished_; })) {
            // A cancel wins when both apply. With a zero deadline the time branch is never taken,
            // so min_bytes_per_second has no effect on its own.
            Stop stop = Stop::no;
            if (limits_.cancel != nullptr && limits_.cancel->is_set()) {
                stop = Stop::cancelled;
            } else if (limits_.deadline.count() > 0 && std::chrono::steady_clock::now() > allowed_end()) {
                stop = Stop::deadline;
            }
            if (stop != Stop::no) {
                // Stored before the cancel, so that the call it interrupts already finds the
                // reason when it asks explain().
                stopped_ = stop;
                g_cancellable_cancel(cancellable_.get());
                return;
            }
        }
    }

    const HttpLimits& limits_;
    const std::chrono::steady_clock::time_point start_;
    GObjectPtr<GCancellable> cancellable_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<Stop> stopped_{Stop::no};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;
};

bool is_http_scheme(const char* scheme) {
    return g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
}

}  // namespace

Expected<Done, std::string> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink,
                                     const LengthSink& on_length, std::vector<std::string>* visited) {
    // GLib wants this null at the start of each call that may set it. That holds throughout, as
    // every failure that sets it leaves the function.
    GError* raw_error = nullptr;
    const auto flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
    std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(url.c_str(), flags, &raw_error));
    if (!uri) return fail(take_message(raw_error));
    if (!is_http_scheme(g_uri_get_scheme(uri.get()))) return fail("not an HTTP address: " + url);
    // Checked here because the watchdog first looks only after 100 ms, by which time a request
    // could have gone out.
    if (limits.cancel != nullptr && limits.cancel->is_set()) return fail(std::string("cancelled"));

    auto session = new_session(limits);
    TransferWatch watch(limits);
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> body;
    // Redirects are followed here rather than by libsoup, which would follow one from HTTPS
    // to plain HTTP: the signature still guards the bytes, but not what is fetched, from whom.
    for (int hops = 0;; ++hops) {
        // Noted before the request is sent, so an address that then fails to answer is listed too.
        if (visited != nullptr) {
            gchar* text = g_uri_to_string(uri.get());
            visited->emplace_back(text != nullptr ? text : "");
            g_free(text);
        }
        message.reset(soup_message_new_from_uri("GET", uri.get()));
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        body.reset(soup_session_send(session.get(), message.get(), watch.cancellable(), &raw_error));
        if (!body) return fail(watch.explain(take_message(raw_error)));
        const guint status = soup_message_get_status(message.get());
        // The text belongs to the message's headers and is valid only until `message` is replaced
        // on the next pass.
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
        if (!is_followed_redirect(status) || location == nullptr) break;
        // Ten redirects are followed, which makes up to eleven requests; the eleventh answer may
        // not be another redirect.
        if (hops == max_redirects) return fail("more than " + std::to_string(max_redirects) + " redirects");
        g_input_stream_close(body.get(), nullptr, nullptr);
        // Location may be relative: "/b" keeps the scheme and host of the current address.
        std::unique_ptr<GUri, GUriUnref> next(g_uri_parse_relative(uri.get(), location, flags, &raw_error));
        if (!next) return fail("a redirect to an unreadable address: " + take_message(raw_error));
        if (!is_http_scheme(g_uri_get_scheme(next.get()))) {
            return fail("a redirect to an address that is not HTTP: " + std::string(location));
        }
        // Compared with the address just asked, not the first one: a move from HTTP up to HTTPS is
        // allowed, and from then on every hop must stay on HTTPS.
        if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0 &&
            g_ascii_strcasecmp(g_uri_get_scheme(next.get()), "https") != 0) {
            return fail("refused a redirect from HTTPS to plain HTTP: " + std::string(location));
        }
        uri = std::move(next);
    }

    // A redirect status without a Location header also arrives here and fails like any other
    // answer outside 2xx.
    const guint status = soup_message_get_status(message.get());
    if (status < 200 || status > 299) {
        const char* reason = soup_message_get_reason_phrase(message.get());
        return fail("HTTP " + std::to_string(status) + (reason && *reason ? std::string(" ") + reason : ""));
    }

    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    // Stays empty when the answer gives no Content-Length, for instance with chunked encoding;
    // then on_length is not called and only the running count below enforces the limit.
    std::optional<std::uint64_t> announced;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        announced = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        // max_bytes has no value for "unlimited": at its default of 0, any body that is not empty
        // is refused.
        if (*announced > limits.max_bytes) {
            return fail("the answer announces " + std::to_string(*announced) + " bytes, more than the " +
                        std::to_string(limits.max_bytes) + " allowed");
        }
        if (on_length) on_length(*announced);
    }

    std::uint64_t received = 0;
    // Reused for every read, so the view passed to the sink holds at most 65536 bytes and is valid
    // only during that call.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const gssize count =
            g_input_stream_read(body.get(), buffer.data(), buffer.size(), watch.cancellable(), &raw_error);
        if (count < 0) return fail(watch.explain(take_message(raw_error)));
        if (count == 0) break;
        received += static_cast<std::uint64_t>(count);
        watch.received(static_cast<std::uint64_t>(count));
        // Tested before the sink runs, so it never gets bytes past the limit. With a limit of
        // 100000 and two full reads of 65536, the first is delivered; the second brings the count
        // to 131072 and fails.
        if (received > limits.max_bytes) {
            return fail("the answer is longer than the " + std::to_string(limits.max_bytes) + " bytes allowed");
        }
        auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        // The sink's error is passed on as it is, without explain(), since it did not come from an
        // interrupted call.
        if (!taken) return fail(std::move(taken).error());
    }
    if (!g_input_stream_close(body.get(), watch.cancellable(), &raw_error)) {
        return fail(watch.explain(take_message(raw_error)));
    }
    // A connection that closes early may look like a clean end; the announced length tells.
    if (announced && received != *announced) {
        return fail("the connection closed after " + std::to_string(received) + " of " +
                    std::to_string(*announced) + " bytes");
    }
    return Done{};
}

// max_bytes also bounds the memory used here. On failure the part collected so far is dropped and
// only the error returned.
Expected<std::string, std::string> http_get_body(const std::string& url, const HttpLimits& limits) {
    std::string body;
    auto done = http_get(url, limits, [&](std::string_view piece) -> Expected<Done, std::string> {
        body.append(piece);
        return Done{};
    });
    if (!done) return fail(std::move(done).error());
    return body;
}

}  // namespace tovra::platform
