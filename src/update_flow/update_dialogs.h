#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/app.h"

namespace velko::update_flow {

inline constexpr const char* UPDATE_READY_TITLE = "Update ready";
inline constexpr const char* RESTART_LABEL = "Restart";
inline constexpr const char* LATER_LABEL = "Later";

// A message dialog with the title and text, and the system's OK button or, with `labels`, two
// buttons of its own (OK label, Cancel label). Returns at once; its answer is dropped.
void show_message(const shell::ApplicationHandle& app, std::string title, std::string text,
                  std::optional<std::pair<std::string, std::string>> labels = std::nullopt);

// "Version <version> is ready. Restart Velko Email to use it."
std::string update_ready_text(const std::string& version);

// The "Update ready" dialog with "Restart" (the default) and "Later". Returns at once; the
// answer goes to handle_update_ready_answer on the dialog's own thread.
void show_update_ready(const shell::ApplicationHandle& app, const std::string& version);

// "Restart" installs the staged update (the process ends then) or, with nothing staged,
// restarts the program; every other answer does nothing.
void handle_update_ready_answer(const shell::ApplicationHandle& app, bool yes);

}  // namespace velko::update_flow
