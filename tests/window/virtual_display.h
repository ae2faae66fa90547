#pragma once

// GTK on an Xvfb display of the test process's own, for tests that need real widgets.

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtk/gtk.h>

namespace tovra::test_support {

// Xvfb on a display number it chooses itself, for this test process only.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Never outlive the test process, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Starts Xvfb and GTK once per process. The display stays until the process ends: GTK ends
// the process when its display goes away.
inline bool start_gtk_on_virtual_display() {
    static VirtualDisplay display;
    static const bool started = [] {
        if (display.name().empty()) return false;
        setenv("DISPLAY", display.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GTK_USE_PORTAL", "0", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // The file chooser stores its view settings; keep them away from the user's dconf.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

}  // namespace tovra::test_support
