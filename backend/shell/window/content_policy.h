#pragma once

// The Content-Security-Policy sent with the page document.
//
// Page files come only from the app's own origin ('self'). Bridge calls travel through a
// WebKit script message handler, which no policy governs, so the page needs no connection of
// any kind. Preview thumbnails come straight from YouTube's image servers, the progress bars
// set inline widths, and the fonts are the page's own files.

namespace tovra::window {

inline constexpr const char* content_security_policy =
    "default-src 'self'; "
    "connect-src 'none'; "
    "img-src 'self' data: https://i.ytimg.com https://*.ytimg.com; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

}  // namespace tovra::window
