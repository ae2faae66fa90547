#pragma once

// One window per user: the desktop's convention, and what keeps two instances from working on
// the same files behind each other's back. The first launch becomes the primary instance; a
// later one hands its launch over to it (which raises its window) and ends.
//
// Uniqueness is a name on the session bus, so it is scoped to the session bus: without a known
// bus every launch is its own primary, as before. GLib would otherwise start a private bus
// through dbus-launch, which outlives the application and unites nothing.

#include <functional>
#include <memory>

namespace tovra::window {

// The primary's name on the bus, held for as long as this lives; later launches ask it, through
// org.freedesktop.Application, to show the window.
class PrimaryName {
public:
    virtual ~PrimaryName() = default;
    // Called on the main loop for each later launch, with the startup id it brought (or null),
    // which lets the desktop give the window the focus.
    virtual void on_hand_over(std::function<void(const char* startup_id)> raise) = 0;
};

struct Instance {
    // Held by the primary; null when there is no bus to be unique on.
    std::unique_ptr<PrimaryName> primary;
    // Another instance has this user's window: the launch has been handed over to it.
    bool handed_over = false;
};

// Connects to the session bus, takes the application ID's name on it or, when another instance
// has it, hands the launch over. All of it within a short deadline. A first window that does not
// answer the hand-over leaves the launch on its own beside it. A bus that does not answer, at
// any step from the connection on, leaves it on its own with no bus at all: GTK, WebKit and the
// engine started later see none, rather than wait on it themselves.
Instance claim_single_instance();

}  // namespace tovra::window
