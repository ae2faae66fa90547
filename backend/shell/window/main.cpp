// tovra: the window application. Built a second time as tovra-automation, which WebKitWebDriver
// may drive; the shipped executable never allows that.

#include "shell/window/memory_settings.h"
#include "shell/window/run.h"

#ifdef TOVRA_AUTOMATION
#include "shell/window/automation.h"
#endif

int main() {
    tovra::window::apply_memory_settings();
#ifdef TOVRA_AUTOMATION
    tovra::window::redirect_release_from_environment();
    return tovra::window::run({.allow_automation = &tovra::window::allow_automation,
                               .watch_page = &tovra::window::report_page_timings_from_environment});
#else
    return tovra::window::run();
#endif
}
