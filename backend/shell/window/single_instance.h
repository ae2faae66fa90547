#pragma once

// One window per user: the desktop's convention, and what keeps two instances from working on
// the same files behind each other's back. The first launch becomes the primary instance; a
// later one hands its launch over to it (which raises its window) and ends.
//
// Uniqueness is a name on the session bus, so it is scoped to the session bus: without a known
// bus every launch is its own primary, as before. GLib would otherwise start a private bus
// through dbus-launch, which outlives the application and unites nothing.

typedef struct _GtkApplication GtkApplication;

namespace tovra::window {

struct Instance {
    // Held by the primary for as long as it runs; null when there is no bus to be unique on.
    GtkApplication* application = nullptr;
    // Another instance has this user's window: the launch has been handed over to it.
    bool handed_over = false;
};

// Registers the application ID on the session bus and, when another instance has it, hands
// the launch over. All of it within a short deadline: a bus that does not answer, or a primary
// that does not answer the hand-over, leaves the launch on its own, as if there were no bus;
// so does a failure to register.
Instance claim_single_instance();

}  // namespace tovra::window
