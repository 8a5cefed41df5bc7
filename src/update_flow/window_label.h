#pragma once

namespace velko::update_flow {

// The label of the program's one window: the update flow sends its status there, the set-up
// creates it under this label, and the page command grant names it.
inline constexpr const char* MAIN_WINDOW_LABEL = "main";

}  // namespace velko::update_flow
