#include "platform/http_download.h"

#include <libsoup/soup.h>

#include <array>
#include <memory>
#include <optional>

namespace tovra::platform {
namespace {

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

std::string take_message(GError* error) {
    GErrorPtr owned(error);
    return owned ? std::string(owned->message) : std::string("unknown error");
}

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

}  // namespace

Expected<Done, std::string> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink,
                                     const LengthSink& on_length) {
    GError* raw_error = nullptr;
    const auto flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
    std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(url.c_str(), flags, &raw_error));
    if (!uri) return fail(take_message(raw_error));
    const char* scheme = g_uri_get_scheme(uri.get());
    if (g_ascii_strcasecmp(scheme, "https") != 0 && g_ascii_strcasecmp(scheme, "http") != 0) {
        return fail("not an HTTP address: " + url);
    }

    auto session = new_session(limits);
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", uri.get()));
    GObjectPtr<GInputStream> body(soup_session_send(session.get(), message.get(), nullptr, &raw_error));
    if (!body) return fail(take_message(raw_error));

    const guint status = soup_message_get_status(message.get());
    if (status < 200 || status > 299) {
        const char* reason = soup_message_get_reason_phrase(message.get());
        return fail("HTTP " + std::to_string(status) + (reason && *reason ? std::string(" ") + reason : ""));
    }

    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    std::optional<std::uint64_t> announced;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        announced = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        if (*announced > limits.max_bytes) {
            return fail("the answer announces " + std::to_string(*announced) + " bytes, more than the " +
                        std::to_string(limits.max_bytes) + " allowed");
        }
        if (on_length) on_length(*announced);
    }

    std::uint64_t received = 0;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const gssize count = g_input_stream_read(body.get(), buffer.data(), buffer.size(), nullptr, &raw_error);
        if (count < 0) return fail(take_message(raw_error));
        if (count == 0) break;
        received += static_cast<std::uint64_t>(count);
        if (received > limits.max_bytes) {
            return fail("the answer is longer than the " + std::to_string(limits.max_bytes) + " bytes allowed");
        }
        auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (!taken) return fail(std::move(taken).error());
    }
    if (!g_input_stream_close(body.get(), nullptr, &raw_error)) return fail(take_message(raw_error));
    // A connection that closes early may look like a clean end; the announced length tells.
    if (announced && received != *announced) {
        return fail("the connection closed after " + std::to_string(received) + " of " +
                    std::to_string(*announced) + " bytes");
    }
    return Done{};
}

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
