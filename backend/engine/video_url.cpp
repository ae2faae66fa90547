/*
 * Decides whether pasted text is a link to one video on an accepted host and returns it
 * re-serialised. The checks run in order: parsing, scheme with credentials and port, host, then
 * id; the first to fail picks the error. The id is extracted only to be tested, and the caller
 * gets the whole link.
 */
#include "engine/video_url.h"

#include <optional>

#include "core/text.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace tovra {
namespace {

enum class HostRole { short_link, main };

// Whole names are compared, so any other subdomain is refused. The host must already be
// lower-cased.
std::optional<HostRole> host_role(const std::string& host) {
    if (host == short_link_host) return HostRole::short_link;
    const std::string main_host(main_video_host);
    if (host == main_host || host == "m." + main_host || host == "www." + main_host) return HostRole::main;
    return std::nullopt;
}

// youtu.be/<id>: the first path segment as written (still percent-encoded).
std::optional<std::string> short_link_id(const url::Url& link) {
    const auto& segments = link.path_segments();
    if (segments.empty()) return std::nullopt;
    // An escaped character fails the id check later, because "%" is not allowed there.
    return segments.front();
}

// youtube.com/watch?v=<id>, or /embed/<id>, /shorts/<id>, /live/<id>.
std::optional<std::string> main_host_id(const url::Url& link) {
    if (link.pathname() == "/watch") {
        // The first v decides: "v=abcdef&v=ghijkl" gives "abcdef", and a bad first value is not
        // skipped.
        for (auto& [name, value] : url::parse_form_urlencoded(link.query.value_or(""))) {
            if (name == "v") return value;
        }
        return std::nullopt;
    }
    const auto& segments = link.path_segments();
    // Further segments are ignored, so /shorts/abcdef/x gives "abcdef".
    if (segments.size() >= 2 && (segments[0] == "embed" || segments[0] == "shorts" || segments[0] == "live")) {
        return segments[1];
    }
    return std::nullopt;
}

}  // namespace

bool is_valid_video_id(std::string_view id) {
    if (id.size() < 6 || id.size() > 32) return false;
    for (char c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

Result<std::string> validate_video_url(std::string_view text) {
    auto parsed = url::parse_absolute(text::trim_white_space(text));
    if (!parsed) return fail(make_error(errors::invalid_url_malformed, std::move(parsed.error())));
    const url::Url& link = *parsed;

    // The parser drops a scheme's default port, so https with :443 passes while :8443 is refused
    // here.
    if ((link.scheme != "https" && link.scheme != "http") || !link.username.empty() || !link.password.empty() ||
        link.port) {
        return fail(make_error(errors::invalid_url_protocol));
    }

    const std::string host = text::ascii_lower(link.host_text());
    const std::optional<HostRole> role = host_role(host);
    if (!role) return fail(make_error(errors::invalid_url_host));

    const std::optional<std::string> id = *role == HostRole::short_link ? short_link_id(link) : main_host_id(link);
    if (!id || !is_valid_video_id(*id)) return fail(make_error(errors::invalid_url_no_video_id));

    return link.href();
}

}  // namespace tovra
