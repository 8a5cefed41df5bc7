#pragma once

#include <cstdint>
#include <span>

namespace velko::updater {

// What a staged installer's content is, told by its first bytes: a ZIP archive that holds the
// installer, an NSIS installer ("MZ"), an MSI package, or none of these.
enum class ContentKind { Zip, Nsis, Msi, None };

ContentKind content_kind(std::span<const uint8_t> content);

}  // namespace velko::updater
