#pragma once

// The one top-level window: title, size, frame and icon.

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace tovra::window {

// Centred, 470 by 850 inside, resizable down to 400 by 680, never maximised; not shown yet.
GtkWindow* create_app_window(GtkWidget* content);

}  // namespace tovra::window
