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

// The longest file name the file systems take, in bytes (NAME_MAX).
inline constexpr std::size_t FILE_NAME_LIMIT = 255;

// The name that the desktop's browsers give the `number`-th copy of a file named `name` beside
// the others: "report.pdf", then "report (1).pdf", "report (2).pdf"... (number 0 is the name
// itself). The number goes before the extension, which starts at the last dot, but for a
// compressed archive's double one ("a.tar.gz": "a (1).tar.gz") and for a name that begins with
// its only dot (".profile": ".profile (1)"), which has none. A result longer than
// FILE_NAME_LIMIT bytes loses the end of the part before the extension (at a character's edge,
// keeping at least one character), or, when that is not enough, of the whole name, so that the
// number always stays.
std::string numbered_file_name(std::string_view name, unsigned number);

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

// Removes the folders "<prefix><process>-<anything>" in `folder`, with the files in them, whose
// process has ended; a process that made one for itself alone names it so (it removes its own
// at its end, but a process that is killed cannot). Those of running processes stay, and so do
// names without a process id. Only files directly in such a folder are removed with it: a
// folder that holds another folder stays.
void remove_process_folder_leftovers(const std::string& folder, std::string_view prefix);

}  // namespace velko
