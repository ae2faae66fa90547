#pragma once

// Fetching one resource over HTTP or HTTPS, following redirects, with the system's
// certificate checks always on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::platform {

struct HttpLimits {
    std::uint64_t max_bytes = 0;         // a larger body is refused, whether announced or not
    std::chrono::seconds stall_timeout;  // connecting, or waiting for the next bytes, longer than this fails
};

// Receives the body piece by piece; an error stops the transfer and becomes its error.
using BodySink = std::function<Expected<Done, std::string>(std::string_view piece)>;

// GETs `url`; succeeds only for a 2xx answer whose whole body arrived. The error text says
// what went wrong ("HTTP 404 Not Found", GLib's description of a network or TLS failure, a
// body cut short or too large, or the sink's own error).
// `on_length` hears the body's announced length, when the answer announces one, before the
// first piece arrives.
using LengthSink = std::function<void(std::uint64_t length)>;
Expected<Done, std::string> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink,
                                     const LengthSink& on_length = {});

// The same, collecting the body in memory.
Expected<std::string, std::string> http_get_body(const std::string& url, const HttpLimits& limits);

}  // namespace tovra::platform
