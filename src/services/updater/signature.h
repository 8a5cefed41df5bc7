#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace velko::updater {

using Blake2bDigest = std::array<uint8_t, 64>;

// The BLAKE2b-512 digest of a content handed over in chunks; the result is the one the whole
// content gives.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void update(std::span<const uint8_t> chunk);
    Blake2bDigest finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

Blake2bDigest blake2b_512(std::span<const uint8_t> content);

// The check that stands between the network and every installer the program will start: the
// content must carry a minisign signature by the configured key, and the trusted comment must
// not name another version than the one announced (which would let a genuine old installer pass
// as a new one).
Status verify_update_signature(std::span<const uint8_t> content, std::string_view signature_text,
                               std::string_view public_key_text, std::string_view announced_version,
                               bool require_signed_version);

// The same, with the content's digest already computed chunk by chunk while it arrived; it is
// used only when the signature is of the prehashed kind.
Status verify_update_signature(std::span<const uint8_t> content, const std::optional<Blake2bDigest>& digest,
                               std::string_view signature_text, std::string_view public_key_text,
                               std::string_view announced_version, bool require_signed_version);

// Whether the signature text names the prehashed algorithm, so that a download may hash as it
// goes; false when the text does not read at all.
bool signature_is_prehashed(std::string_view signature_text);

}  // namespace velko::updater
