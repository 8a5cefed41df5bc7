#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/updater/installer_kind.h"

namespace velko::updater {

// The user's temporary folder: $TMPDIR when it is set and not empty, /tmp otherwise (the rule
// GLib's g_get_tmp_dir follows on this system).
std::string user_temp_folder();

// A new folder "<application>-<version>-updater-" plus six random characters in `parent`,
// made exclusively (a name already taken is never reused) with mode 0700, so that no other
// user can place or change files in it before the installer runs.
Result<std::string> make_update_folder(const std::string& parent, const std::string& application,
                                       const std::string& version);

// Writes `content` into a new file (which must not exist yet), mode 0700, with plain write
// calls straight from the given bytes.
Status write_new_file(const std::string& path, std::span<const uint8_t> content);

// Whether an archive entry's stored name stays inside the folder it is extracted to: not empty,
// not absolute, and no ".." among its parts.
bool is_safe_entry_name(std::string_view name);

// Extracts every entry of the ZIP archive into `folder`. Entries that would land outside it
// (absolute names, "..", links of either kind) and entries other than files and folders make
// the whole extraction fail.
Status extract_zip(std::span<const uint8_t> archive, const std::string& folder);

// The installer at the top level of `folder`, in the order the file system lists it: the
// first regular file whose extension is exactly "exe" (NSIS) or "msi" (MSI). Nothing when
// there is none; deeper folders are not searched.
struct FoundInstaller {
    std::string path;
    ContentKind kind;
};
std::optional<FoundInstaller> find_installer(const std::string& folder);

}  // namespace velko::updater
