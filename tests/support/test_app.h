#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/app.h"
#include "support/recording_platform.h"

namespace velko::test {

// A running application on the recording platform without run_shell (which ends the process):
// the core with `context` and `services` already started. The program, its windows with it,
// goes with its last handle, as nothing it keeps holds one.
struct TestApp {
    shell::ApplicationHandle app;
};

TestApp make_test_app(RecordingPlatform& platform, shell::ApplicationContext context,
                                       std::vector<std::unique_ptr<shell::Service>> services = {});

// A context with the program's identifier and nothing else.
shell::ApplicationContext minimal_context();

// Runs `body` on the recording platform's loop as its first event, then lets the loop run the
// requests queued until then and ends it.
void run_on_loop(RecordingPlatform& platform, const std::function<void()>& body);

}  // namespace velko::test
