/*
 * Makes the run's random invoke key and checks the keys pages send against it, with libsodium
 * supplying both the random bytes and the comparison.
 */
#include "shell/invoke_key.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "base/panic.h"
#include "base/z85.h"

namespace velko::shell {

std::string make_invoke_key() {
    if (sodium_init() < 0) panic("the system's random source cannot be initialised");
    std::array<uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string key = z85_encode(bytes);
    // Clears the raw random bytes once they are encoded, so only the text form of the key remains.
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

bool invoke_key_matches(std::string_view run_key, std::string_view sent) {
    // A sent key of another length fails here, because sodium_memcmp compares a fixed count of
    // bytes.
    if (run_key.empty() || sent.size() != run_key.size()) return false;
    return sodium_memcmp(run_key.data(), sent.data(), run_key.size()) == 0;
}

}  // namespace velko::shell
