#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "platform/platform.h"

namespace velko::platform::gtk {

// Queues `task` as an idle source of GLib's default main context, so that it runs on the thread
// that runs the loop, whichever thread queues it (dropped, unrun, if the loop never iterates
// again). g_main_context_invoke would instead run it on the calling thread whenever that thread
// can acquire the context, which a worker can do while the loop is not iterating.
void queue_on_main_thread(std::function<void()> task);

// Queues `task` as a timeout source of GLib's default main context that fires once, after `delay`.
void queue_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task);

// Runs `task` on the thread that runs GLib's default main context: at once when called there,
// else queued.
void run_on_main_thread(std::function<void()> task);

// Evaluates scripts in `view` from any thread, for as long as the view lives; the evaluator
// holds only a weak reference to it.
ScriptEvaluator script_evaluator_for(WebKitWebView* view);

}  // namespace velko::platform::gtk
