#include "services/updater/installer_kind.h"

#include <algorithm>
#include <array>

namespace velko::updater {
namespace {

template <size_t N>
bool starts_with(std::span<const uint8_t> content, const std::array<uint8_t, N>& prefix) {
    return content.size() >= N && std::equal(prefix.begin(), prefix.end(), content.begin());
}

}  // namespace

ContentKind content_kind(std::span<const uint8_t> content) {
    constexpr std::array<std::array<uint8_t, 4>, 3> ZIP_SIGNATURES{{
        {0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x05, 0x06}, {0x50, 0x4B, 0x07, 0x08}}};
    // A spanned archive's marker in front of an ordinary local header.
    constexpr std::array<uint8_t, 8> SPANNED_ZIP{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04};
    constexpr std::array<uint8_t, 2> NSIS{0x4D, 0x5A};
    constexpr std::array<uint8_t, 8> MSI{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

    for (const auto& signature : ZIP_SIGNATURES) {
        if (starts_with(content, signature)) return ContentKind::Zip;
    }
    if (starts_with(content, SPANNED_ZIP)) return ContentKind::Zip;
    if (starts_with(content, NSIS)) return ContentKind::Nsis;
    if (starts_with(content, MSI)) return ContentKind::Msi;
    return ContentKind::None;
}

}  // namespace velko::updater
