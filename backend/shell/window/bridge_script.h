#pragma once

// The page's only door to the shell: window.tovraBridge, injected before any page script runs.
//
//   invoke(command, args) -> Promise: resolves with the command's result; rejects with the
//       command's AppError object, or with the shell's refusal text (a string).
//   listen(event, handler) -> subscription id;  unlisten(id).
//
// A WebKit script message reply can only fail with a string, so every call is answered with
// an envelope {ok, result | error} and the script turns the error case into the rejection.
// Events arrive in batches through a non-enumerable delivery function.

namespace tovra::window {

inline constexpr const char* bridge_message_handler = "tovra";
inline constexpr const char* bridge_delivery_function = "__tovraDeliver";

inline constexpr const char* bridge_script = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tovra;
  if (!channel || 'tovraBridge' in window) return;
  // Taken now, so nothing the page later changes on these objects reaches the bridge.
  const post = channel.postMessage.bind(channel);
  const { parse, stringify } = JSON;
  const report = (error) => setTimeout(() => { throw error; });
  const listeners = new Map();
  let lastId = 0;

  const invoke = (command, args) => {
    let message;
    try {
      message = stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`invalid args for command \`${String(command)}\`: ${error}`);
    }
    return post(message).then((text) => {
      const answer = parse(text);
      if (answer.ok) return answer.result;
      throw answer.error;
    });
  };

  const listen = (event, handler) => {
    lastId += 1;
    listeners.set(lastId, { event: String(event), handler });
    return lastId;
  };

  const unlisten = (id) => {
    listeners.delete(id);
  };

  // One batch per main-loop wake-up: [[event, payload], ...] in emission order. A failing
  // handler must not keep the others, or later events, from their payloads.
  const deliver = (batch) => {
    for (const [event, payload] of batch) {
      for (const listener of listeners.values()) {
        if (listener.event !== event) continue;
        try {
          listener.handler(payload);
        } catch (error) {
          report(error);
        }
      }
    }
  };

  Object.defineProperty(window, 'tovraBridge', {
    value: Object.freeze({ invoke, listen, unlisten }),
    enumerable: true,
  });
  Object.defineProperty(window, '__tovraDeliver', { value: deliver });
})();
)js";

}  // namespace tovra::window
