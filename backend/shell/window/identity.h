#pragma once

// Who the application is to the desktop, and the window the page lives in.

namespace tovra::window {

// Also the name of the .desktop entry, the AppStream component and the icon; defined by the
// build so the packaging files and the code cannot drift apart.
inline constexpr const char* application_id = TOVRA_APP_ID;
inline constexpr const char* product_name = "TOVRA";
inline constexpr const char* application_version = TOVRA_APP_VERSION;

inline constexpr const char* window_title = "TOVRA | توفرا";
inline constexpr int initial_width = 470;
inline constexpr int initial_height = 850;
inline constexpr int minimum_width = 400;
inline constexpr int minimum_height = 680;

}  // namespace tovra::window
