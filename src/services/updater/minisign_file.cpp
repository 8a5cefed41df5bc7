#include "services/updater/minisign_file.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace velko::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// Splits text into lines at line feeds, dropping one carriage return before each; a final line
// feed ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

template <size_t N>
Result<std::array<uint8_t, N>> decode_fixed(std::string_view line, const char* what) {
    Result<std::vector<uint8_t>> bytes = decode_base64_strict(line);
    if (!bytes || bytes->size() != N) return make_error(std::string("malformed ") + what + " line");
    std::array<uint8_t, N> out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

Result<std::string> decode_utf8_text(std::string_view base64, const char* what) {
    Result<std::vector<uint8_t>> bytes = decode_base64_strict(base64);
    if (!bytes) return make_error(std::string(what) + " is not base64: " + bytes.error().message);
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return make_error(std::string(what) + " is not UTF-8 text");
    return text;
}

}  // namespace

Result<std::vector<uint8_t>> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return make_error("base64 text of a length that is not a multiple of 4");
    if (text.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> out(text.size() / 4 * 3);
    size_t length = 0;
    // Without an ignore set and an end pointer, libsodium refuses any stray character, missing
    // or extra padding and non-zero unused bits.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return make_error("not canonical base64");
    }
    out.resize(length);
    return out;
}

Result<MinisignSignature> read_minisign_signature(std::string_view file) {
    std::vector<std::string_view> lines = split_lines(file);
    if (lines.size() != 4) return make_error("a signature file has four lines");
    if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return make_error("no untrusted comment in the signature");
    if (!lines[2].starts_with(TRUSTED_PREFIX)) return make_error("no trusted comment in the signature");

    auto signature_line = decode_fixed<2 + 8 + 64>(lines[1], "signature");
    if (!signature_line) return signature_line.error();
    const auto& bytes = *signature_line;
    MinisignSignature out;
    if (bytes[0] == 'E' && bytes[1] == 'D') {
        out.algorithm = SignatureAlgorithm::Prehashed;
    } else if (bytes[0] == 'E' && bytes[1] == 'd') {
        out.algorithm = SignatureAlgorithm::Legacy;
    } else {
        return make_error("unknown signature algorithm");
    }
    std::copy_n(bytes.begin() + 2, 8, out.key_id.begin());
    std::copy_n(bytes.begin() + 10, 64, out.signature.begin());
    out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));

    auto global = decode_fixed<64>(lines[3], "global signature");
    if (!global) return global.error();
    out.global_signature = *global;
    return out;
}

Result<MinisignPublicKey> read_minisign_public_key(std::string_view file) {
    std::vector<std::string_view> lines = split_lines(file);
    if (lines.size() != 2) return make_error("a public-key file has two lines");
    if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return make_error("no untrusted comment in the public key");
    auto key_line = decode_fixed<2 + 8 + 32>(lines[1], "public key");
    if (!key_line) return key_line.error();
    const auto& bytes = *key_line;
    if (bytes[0] != 'E' || bytes[1] != 'd') return make_error("unknown public-key algorithm");
    MinisignPublicKey out;
    std::copy_n(bytes.begin() + 2, 8, out.key_id.begin());
    std::copy_n(bytes.begin() + 10, 32, out.key.begin());
    return out;
}

Result<MinisignSignature> decode_signature_text(std::string_view base64) {
    Result<std::string> text = decode_utf8_text(base64, "the signature");
    if (!text) return text.error();
    return read_minisign_signature(*text);
}

Result<MinisignPublicKey> decode_public_key_text(std::string_view base64) {
    Result<std::string> text = decode_utf8_text(base64, "the public key");
    if (!text) return text.error();
    return read_minisign_public_key(*text);
}

}  // namespace velko::updater
