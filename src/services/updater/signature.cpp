#include "services/updater/signature.h"

#include <sodium.h>

#include <string>
#include <vector>

#include "base/panic.h"
#include "base/semver.h"
#include "services/updater/description.h"
#include "services/updater/minisign_file.h"

namespace velko::updater {
namespace {

void init_sodium() {
    if (sodium_init() < 0) panic("libsodium cannot be initialised");
}

Status check_signed_version(std::string_view trusted_comment, std::string_view announced,
                            bool require_signed_version) {
    std::optional<std::string_view> signed_field;
    size_t start = 0;
    while (start <= trusted_comment.size()) {
        size_t end = trusted_comment.find('\t', start);
        std::string_view field = trusted_comment.substr(start, end == std::string_view::npos ? end : end - start);
        if (field.starts_with("version:")) {
            signed_field = field.substr(8);
            break;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!signed_field) {
        if (require_signed_version) return make_error("the signature names no version");
        return Ok{};
    }
    Result<Version> signed_version = parse_version(without_leading_v(*signed_field));
    Result<Version> announced_version = parse_version(without_leading_v(announced));
    bool same = signed_version && announced_version ? *signed_version == *announced_version
                                                    : *signed_field == announced;
    if (!same) {
        return make_error("the installer was signed for version " + std::string(*signed_field) +
                          ", not " + std::string(announced));
    }
    return Ok{};
}

}  // namespace

struct ContentHasher::State {
    crypto_generichash_state hash;
};

ContentHasher::ContentHasher() : m_state(std::make_unique<State>()) {
    init_sodium();
    crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}
ContentHasher::~ContentHasher() = default;

void ContentHasher::update(std::span<const uint8_t> chunk) {
    crypto_generichash_update(&m_state->hash, chunk.data(), chunk.size());
}

Blake2bDigest ContentHasher::finish() {
    Blake2bDigest digest;
    crypto_generichash_final(&m_state->hash, digest.data(), digest.size());
    return digest;
}

Blake2bDigest blake2b_512(std::span<const uint8_t> content) {
    ContentHasher hasher;
    hasher.update(content);
    return hasher.finish();
}

Status verify_update_signature(std::span<const uint8_t> content, std::string_view signature_text,
                               std::string_view public_key_text, std::string_view announced_version,
                               bool require_signed_version) {
    return verify_update_signature(content, std::nullopt, signature_text, public_key_text, announced_version,
                                   require_signed_version);
}

Status verify_update_signature(std::span<const uint8_t> content, const std::optional<Blake2bDigest>& digest,
                               std::string_view signature_text, std::string_view public_key_text,
                               std::string_view announced_version, bool require_signed_version) {
    init_sodium();
    Result<MinisignSignature> signature = decode_signature_text(signature_text);
    if (!signature) return make_error("update signature: " + signature.error().message);
    Result<MinisignPublicKey> key = decode_public_key_text(public_key_text);
    if (!key) return make_error("update public key: " + key.error().message);
    // Another key id means another signer; no Ed25519 check is even tried.
    if (signature->key_id != key->key_id) return make_error("the update is signed with another key");

    bool verified = false;
    if (signature->algorithm == SignatureAlgorithm::Prehashed) {
        Blake2bDigest hashed = digest ? *digest : blake2b_512(content);
        verified = crypto_sign_verify_detached(signature->signature.data(), hashed.data(), hashed.size(),
                                               key->key.data()) == 0;
    } else {
        verified = crypto_sign_verify_detached(signature->signature.data(), content.data(), content.size(),
                                               key->key.data()) == 0;
    }
    if (!verified) return make_error("the update's signature does not verify");

    std::vector<uint8_t> global(signature->signature.begin(), signature->signature.end());
    global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                    key->key.data()) != 0) {
        return make_error("the signature's trusted comment does not verify");
    }
    return check_signed_version(signature->trusted_comment, announced_version, require_signed_version);
}

bool signature_is_prehashed(std::string_view signature_text) {
    Result<MinisignSignature> signature = decode_signature_text(signature_text);
    return signature && signature->algorithm == SignatureAlgorithm::Prehashed;
}

}  // namespace velko::updater
