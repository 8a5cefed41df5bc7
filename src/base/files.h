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

}  // namespace velko
