#pragma once

// Fetching one resource over HTTP or HTTPS, following redirects (never from HTTPS to plain
// HTTP), with the system's certificate checks always on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel_flag.h"
#include "core/expected.h"

namespace tovra::platform {

struct HttpLimits {
    std::uint64_t max_bytes = 0;         // a larger body is refused, whether announced or not
    std::chrono::seconds stall_timeout;  // connecting, or waiting for the next bytes, longer than this fails
    // The time the whole transfer may take, redirects included; none when zero. A server that
    // sends a byte now and then never stalls, so only this ends it.
    std::chrono::seconds deadline{0};
    // When set, every byte received adds 1/min_bytes_per_second s to the deadline: a large
    // body is held to a minimum average speed instead of a fixed time.
    std::uint64_t min_bytes_per_second = 0;
    // Once set, the transfer stops as soon as it can and fails with "cancelled".
    const CancelFlag* cancel = nullptr;
};

// Receives the body piece by piece; an error stops the transfer and becomes its error.
using BodySink = std::function<Expected<Done, std::string>(std::string_view piece)>;

// GETs `url`; succeeds only for a 2xx answer whose whole body arrived. The error text says
// what went wrong ("HTTP 404 Not Found", GLib's description of a network or TLS failure, a
// refused redirect, the deadline, a body cut short or too large, "cancelled", or the sink's
// own error). `on_length` hears the body's announced length, when the answer announces one,
// before the first piece arrives.
// `visited`, when given, hears every address asked, the redirects' targets after `url`.
using LengthSink = std::function<void(std::uint64_t length)>;
Expected<Done, std::string> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink,
                                     const LengthSink& on_length = {}, std::vector<std::string>* visited = nullptr);

// The same, collecting the body in memory.
Expected<std::string, std::string> http_get_body(const std::string& url, const HttpLimits& limits);

}  // namespace tovra::platform
