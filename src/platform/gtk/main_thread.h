#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/platform.h"

namespace velko::platform::gtk {

// Runs `task` on the thread that runs GLib's default main context: at once when called there,
// else from an idle source (dropped, unrun, if the loop never iterates again).
void run_on_main_thread(std::function<void()> task);

// Evaluates scripts in `view` from any thread, for as long as the view lives; the evaluator
// holds only a weak reference to it.
ScriptEvaluator script_evaluator_for(WebKitWebView* view);

}  // namespace velko::platform::gtk
