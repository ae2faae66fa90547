#include "shell/window/memory_settings.h"

#include "platform/own_environment.h"

namespace tovra::window {

// What each saves is the window at rest in isolated PSS, as `make bench` measures it (the
// README's table). Each is safe because of what the window never does.
void apply_memory_settings() {
    using platform::set_own_default;
    // The DMA-BUF renderer is how a composited web process hands its frames to the window. The
    // view never composites (its hardware acceleration policy is NEVER: web_view.cpp), yet with
    // the renderer on, the window process still prepares for those buffers: about 3.5 MiB, all
    // of it in the window process. Painting in software does not go through it.
    set_own_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");

    // JavaScriptCore's JIT stays on. Turning it off (JSC_useJIT=0) would save about 8.5 MiB,
    // nearly all of it in the web process, and costs little time. But with it off, the web
    // process crashed every time in the real-stream test of the quality choices, on the third
    // preview after the page was reloaded: WebKit aborts from inside a synchronous sweep of
    // JavaScriptCore's heap (JSC::Heap::sweepSynchronously in the core's backtrace).

    // GDK looks for OpenGL-capable visuals when it opens the X display, which starts GLX in the
    // window process: about 1 MiB. Nothing in the window draws with OpenGL through GDK (no GL
    // area; WebKit paints in software and uses EGL, not GDK, where it needs GL at all).
    set_own_default("GDK_GL", "disable");
}

}  // namespace tovra::window
