#pragma once

// The environment that makes WebKit lighter at rest, set before GTK or WebKit read it.

namespace tovra::window {

// Sets each variable the user has not set: a value the user gave, an empty one too, is kept
// (platform::set_own_default). WebKit's web and network processes inherit this environment,
// so it runs before GTK opens the display (GDK reads its variable then) and before the first
// view exists; the programs opened for the user do not inherit it.
void apply_memory_settings();

}  // namespace tovra::window
