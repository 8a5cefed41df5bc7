#pragma once

#include <string>

namespace velko {

// Flushes the file at `path` and then its folder to the disk on a background thread of its own,
// started at the first call and kept for the process's life. Requests for a path already waiting
// are merged into one. Any thread; never waits for the disk.
void flush_in_background(const std::string& path);

// Waits until every flush asked for so far has run (for tests and an orderly end).
void wait_for_background_flushes();

}  // namespace velko
