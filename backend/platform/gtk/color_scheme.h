#pragma once

// GTK 3 does not follow the desktop's light/dark preference by itself; WebKitGTK derives the
// page's prefers-color-scheme from GTK's settings. This keeps both in step with the desktop.

namespace tovra::platform::gtk {

// Main thread, after GTK is initialised. Asynchronous; without a desktop portal nothing changes.
void follow_system_color_scheme();

}  // namespace tovra::platform::gtk
