#pragma once

#include <sodium.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.h"
#include "base/url.h"
#include "services/updater/updater.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace velko::test {

inline std::string fixture(std::string_view name) {
    return read_file(std::string(VELKO_SOURCE_DIR) + "/tests/fixtures/updater/" + std::string(name));
}

inline std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Runs a program with its output thrown away; true when it exits with 0.
inline bool run_quietly(const std::vector<std::string>& args) { return run_command(args, inherited_env()).ok(); }

enum class SignMode { Prehashed, Legacy };

// A key pair made by the minisign tool, and signatures made by it, in the base64 forms that the
// settings and update descriptions carry.
class MinisignKey {
public:
    MinisignKey() {
        if (!run_quietly({"minisign", "-G", "-W", "-p", pub_path(), "-s", sec_path()})) {
            throw std::runtime_error("minisign -G failed");
        }
    }
    std::string public_key_file() const { return read_file(pub_path()); }
    std::string public_key_text() const { return to_base64(public_key_file()); }

    // The signature file's text for `content`.
    std::string sign_file(std::string_view content, const std::string& trusted_comment, SignMode mode) const {
        std::string name = m_dir.file("content-" + std::to_string(m_count++));
        write_file(name, content);
        std::vector<std::string> args = {"minisign", "-S", "-s", sec_path(), "-m", name, "-x", name + ".minisig",
                                         "-t", trusted_comment};
        if (mode == SignMode::Legacy) args.push_back("-l");
        if (!run_quietly(args)) throw std::runtime_error("minisign -S failed");
        return read_file(name + ".minisig");
    }
    std::string sign(std::string_view content, const std::string& trusted_comment,
                     SignMode mode = SignMode::Prehashed) const {
        return to_base64(sign_file(content, trusted_comment, mode));
    }

private:
    std::string pub_path() const { return m_dir.file("key.pub"); }
    std::string sec_path() const { return m_dir.file("key.sec"); }
    TempFolder m_dir{"velko-updater"};
    mutable int m_count = 0;
};

// The key the tests' updaters trust, and another one, made once per test program.
inline const MinisignKey& trusted_key() {
    static const MinisignKey key;
    return key;
}
inline const MinisignKey& other_key() {
    static const MinisignKey key;
    return key;
}

// Loopback traffic must never go through a proxy the environment may name.
inline void keep_loopback_off_proxy() {
    setenv("NO_PROXY", "localhost,127.0.0.1", 1);
    setenv("no_proxy", "localhost,127.0.0.1", 1);
}

inline Url url(std::string_view text) {
    Result<Url> parsed = parse_url(text);
    if (!parsed) throw std::runtime_error("test URL does not parse: " + std::string(text));
    return *parsed;
}

inline Version version(std::string_view text) {
    Result<Version> parsed = parse_version(text);
    if (!parsed) throw std::runtime_error("test version does not parse: " + std::string(text));
    return *parsed;
}

// An updater as the program builds it, for version 0.1.28, trusting the tests' CA and key.
inline updater::Updater make_updater(const std::vector<std::string>& endpoints, const std::string& ca_file,
                                     std::string pubkey = trusted_key().public_key_text()) {
    updater::UpdaterSettings settings;
    for (const std::string& endpoint : endpoints) settings.endpoints.push_back(url(endpoint));
    settings.pubkey = std::move(pubkey);
    updater::ProgramInfo program{.application_name = "Velko Email",
                                 .version = version("0.1.28"),
                                 .program_args = {"/usr/bin/velko-email"},
                                 .extra_ca_file = ca_file};
    Result<updater::Updater> made = updater::build_updater(settings, program);
    if (!made) throw std::runtime_error(made.error().message);
    return std::move(made).value();
}

// Limits short enough that a stalled server fails a test in a second or two.
inline void use_short_stall_limit(updater::HttpClientOptions& client) {
    client.limits.stall_time = std::chrono::seconds(1);
    client.limits.stall_bytes_per_second = 64 * 1024;
}

}  // namespace velko::test
