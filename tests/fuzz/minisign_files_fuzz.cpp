// Feeds arbitrary bytes to the minisign file readers, raw and in the base64 outer form that the
// update description and the settings use, and through the whole signature check.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/updater/minisign_file.h"
#include "services/updater/signature.h"

namespace {

// minisign's own release key, which signs the seed corpus's signatures over "test".
constexpr std::string_view PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key E7620F1842B4E81F\n"
    "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n";

std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velko::updater;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)read_minisign_signature(text);
    (void)read_minisign_public_key(text);
    (void)decode_base64_strict(text);
    (void)decode_signature_text(text);
    (void)decode_public_key_text(text);

    static const std::string key_text = to_base64(PUBLIC_KEY_FILE);
    const std::string encoded = to_base64(text);
    (void)decode_public_key_text(encoded);
    const std::string_view content = "test";
    auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    (void)verify_update_signature(bytes, encoded, key_text, "0.1.29", size % 2 == 0);
    return 0;
}
