#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "services/updater/content_buffer.h"
#include "services/updater/updater.h"

namespace velko::updater {

// Called for every chunk of the installer as it arrives, before it is kept: the chunk's length
// and the total length the response announced, if it announced a usable one.
using ChunkCallback = std::function<void(uint64_t chunk_length, std::optional<uint64_t> total_length)>;

// A "Content-Length" value: visible ASCII or tab only, an optional "+", then decimal digits that
// fit in 64 bits. Anything else gives no length.
std::optional<uint64_t> parse_content_length(std::string_view value);

// Fetches the installer the description names and checks its signature; the content is the
// result only when the signature holds.
Result<ContentBuffer> download_update(const UpdateDescription& description, const ChunkCallback& on_chunk);

}  // namespace velko::updater
