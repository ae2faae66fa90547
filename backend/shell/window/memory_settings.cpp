#include "shell/window/memory_settings.h"

#include "platform/own_environment.h"

namespace tovra::window {

void apply_memory_settings() {
    using platform::set_own_default;
    // The DMA-BUF renderer hands composited frames from the web process to the window. The view
    // never composites (its hardware acceleration policy is NEVER), yet with the renderer on
    // the window still opens an EGL display and loads Mesa to offer it buffers.
    set_own_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // JavaScriptCore's JIT tiers compile the page's script into executable memory of each
    // process's own. The page is small and mostly waits: it reacts to a click or a progress
    // event, which the interpreter handles as quickly as the eye can tell.
    set_own_default("JSC_useJIT", "0");
    // Nothing in the window draws with OpenGL: GTK would otherwise create a GL context for the
    // window's surface on the first frame.
    set_own_default("GDK_GL", "disable");
}

}  // namespace tovra::window
