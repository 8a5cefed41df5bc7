#pragma once

#include <string>

#include "platform/platform.h"
#include "shell/app.h"
#include "shell/command.h"
#include "shell/page_call.h"

namespace velko::shell {

// The bridge's one road from a page to a command: checks the call's invoke key (a mismatch is
// dropped without an answer, so a page that lacks the key learns nothing), lets the grant
// decide (under the shell's permission lock), and hands an admitted call to the service it
// names. Every call that gets past the key check is answered exactly once through `responder`,
// possibly later and from another thread. `evaluate` reaches the calling page, for the channels
// it passes. The call's arguments and headers move on to the command.
void handle_page_message(const ApplicationHandle& app, PageCall call, const PageLabels& labels,
                         const Responder& responder, const platform::ScriptEvaluator& evaluate = {});

// The handlers a web view of the window `label` gives its bridge requests and messages to. They
// hold no share of the program (see AppRef); once it is going away a request is answered with a
// failure and a message is dropped.
platform::BridgeHandlers bridge_handlers(const ApplicationHandle& app, const std::string& label);

// The bridge's page script for a page in the window and web view of these labels, carrying the
// run's invoke key. It runs before every other script of the page.
std::string bridge_page_script(const std::string& invoke_key, const PageLabels& labels);

}  // namespace velko::shell
