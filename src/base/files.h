#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko {

// Creates the folder and every missing folder above it, like `mkdir -p`; a folder that already
// exists is fine, anything else in the way is an error.
Status create_folder_tree(const std::string& path);

// `name` below `folder`, with one separator between them; `name` is taken as relative.
std::string join_path(std::string_view folder, std::string_view name);

// The whole file. Missing, unreadable (a folder, say) and, for the text form, not valid UTF-8 are
// errors whose text names the path.
Result<std::vector<uint8_t>> read_file_bytes(const std::string& path);
Result<std::string> read_text_file(const std::string& path);

// Replaces the file's whole content so that a crash or a full disk at any moment leaves either the
// old content or the new one, never a mix: the content goes to a new file beside it, is flushed to
// the disk and renamed over the old one, and then the folder is flushed. On any failure before the
// rename the old file is untouched and the new file is removed.
Status replace_file_atomically(const std::string& path, std::string_view content);

// The same replacement without waiting for the disk, for a file written again and again while a
// person waits (a key held down): the new file is written beside the old one and renamed over it
// at once, and the flush of the file and of its folder runs afterwards on a background thread,
// one flush for every replacement made while it was busy. A crash of the program at any moment
// leaves the old content or the new one; a crash of the system before the flush may lose the
// newest content.
Status replace_file_flushing_later(const std::string& path, std::string_view content);

// Removes the new files that replacements of `path` left beside it when their process ended
// before the rename ("<name>.tmp-<process>-<n>"); those of running processes stay.
void remove_replacement_leftovers(const std::string& path);

}  // namespace velko
