#pragma once

// The page sets the performance mark "tovra:first-complete-render" once its first screen has been
// painted with its own fonts and logo (page/src/main.tsx). Whoever needs that moment waits for it
// inside the page, with an observer, rather than asking again and again while the page starts.

namespace tovra::window {

// The start of a function body for webkit_web_view_call_async_javascript_function: it returns
// once the mark is set, whether before or after the call. Callers append their own `return`.
// Ask once the page has loaded (WEBKIT_LOAD_FINISHED): asked earlier, the question runs in the
// blank document the view starts with and never returns.
inline constexpr const char* await_first_complete_render_script = R"js(
await new Promise((resolve) => {
  const observer = new PerformanceObserver((list) => {
    if (list.getEntriesByName('tovra:first-complete-render', 'mark').length > 0) {
      observer.disconnect();
      resolve();
    }
  });
  observer.observe({ type: 'mark', buffered: true });
});
)js";

}  // namespace tovra::window
