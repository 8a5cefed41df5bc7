#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko::updater {

using KeyId = std::array<uint8_t, 8>;

enum class SignatureAlgorithm {
    Prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the content
    Legacy,     // "Ed": Ed25519 over the content itself
};

// A minisign signature file: untrusted comment, signature line, trusted comment, global signature.
struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // the third line without "trusted comment: "
    std::array<uint8_t, 64> global_signature{};
};

// A minisign public-key file: untrusted comment and key line.
struct MinisignPublicKey {
    KeyId key_id{};
    std::array<uint8_t, 32> key{};
};

// Base64 of RFC 4648's standard alphabet with the "=" padding required and canonical (unused
// bits zero); nothing else is allowed, not even a line break.
Result<std::vector<uint8_t>> decode_base64_strict(std::string_view text);

// The file forms themselves: each line ends in a line feed, optionally after a carriage return
// (the last line may lack its line feed).
Result<MinisignSignature> read_minisign_signature(std::string_view file);
Result<MinisignPublicKey> read_minisign_public_key(std::string_view file);

// The outer form the update description and the settings use: base64 of the whole file, which
// must be UTF-8 text.
Result<MinisignSignature> decode_signature_text(std::string_view base64);
Result<MinisignPublicKey> decode_public_key_text(std::string_view base64);

}  // namespace velko::updater
