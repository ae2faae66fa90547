/*
 * Answers WebKit's requests for the page scheme from the GResource bundle linked into the program.
 * Each request's path is unescaped, resolved to an embedded file by find_page_file, and sent back
 * with a content type and headers. The callback keeps no state between requests.
 */
#include "shell/window/page_scheme.h"

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/window/content_policy.h"
#include "shell/window/page_files.h"
#include "shell/window/page_origin.h"

// Generated from the page folder by glib-compile-resources.
extern "C" GResource* tovra_page_get_resource(void);

namespace tovra::window {
namespace {

constexpr const char* resource_prefix = "/app/tovra/page/";

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

// The lookup returns a reference the caller owns, which Bytes releases. A failed lookup becomes
// nullopt, which lets find_page_file go on to its next candidate name.
std::optional<Bytes> embedded_file(const std::string& name) {
    GBytes* bytes = g_resource_lookup_data(tovra_page_get_resource(), (resource_prefix + name).c_str(),
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return std::nullopt;
    return Bytes(bytes);
}

std::string request_path(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    if (raw == nullptr) return {};
    // File names are stored unescaped; an escape that does not decode is kept as it came.
    char* decoded = g_uri_unescape_string(raw, nullptr);
    // Copied before the buffer is freed; g_free accepts the null left by a failed decode.
    std::string path = decoded != nullptr ? decoded : raw;
    g_free(decoded);
    return path;
}

// Borrows the content: the stream takes its own reference, so the caller may release its own as
// soon as this returns.
void answer(WebKitURISchemeRequest* request, GBytes* content, std::string_view content_type, int status) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (is_document_type(content_type)) {
        soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(content);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(content)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    // The view need not end in a null character, so a terminated copy is passed.
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    // The response takes ownership of the headers, which is why they are not released below with
    // the response and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    auto found = find_page_file(request_path(request), embedded_file);
    if (!found) {
        GBytes* empty = g_bytes_new_static("", 0);
        answer(request, empty, "text/plain; charset=utf-8", 404);
        g_bytes_unref(empty);
        return;
    }
    // The type follows the file that was found, not the path asked for. For "/settings" with no
    // such file, the lookup tries "settings", "settings.html" and "settings/index.html", then
    // settles on "index.html", so the reply is labelled as HTML and carries the content policy.
    answer(request, found->second.get(), content_type_of(found->first), 200);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tovra::window
