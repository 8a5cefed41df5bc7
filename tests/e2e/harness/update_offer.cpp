/*
 * Writes a padded shell-script installer into `work_folder`, signs it with minisign and the demo
 * key with the version in the trusted comment, and returns the script text together with the
 * base64 of its signature file.
 */
#include "update_offer.h"

#include "support/child_process.h"

#include <fstream>
#include <sstream>

namespace velko::e2e {

Result<SignedInstaller> make_signed_installer(const std::filesystem::path& work_folder,
                                              const std::filesystem::path& record, size_t size,
                                              const std::string& version) {
    std::string script = "MZ=1\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\nexit 0\n";
    // Each padding line is 80 bytes, and a line is added only while the total stays within `size`,
    // so the file never exceeds `size`; a 60-byte script with size 1000 gets 11 lines, making 940
    // bytes.
    std::string line = "# " + std::string(77, 'x') + "\n";
    while (script.size() + line.size() <= size) script += line;
    std::filesystem::path file = work_folder / "installer.exe";
    {
        // The inner scope closes the file, so minisign reads it complete.
        std::ofstream out(file, std::ios::binary);
        out << script;
    }
    std::filesystem::path signature = work_folder / "installer.exe.minisig";
    auto signed_file = test::run_command({"minisign", "-S", "-s", VELKO_DEMO_KEY_FILE, "-m", file.string(), "-x",
                                    signature.string(), "-t", "version:" + version},
                                   {"PATH=/usr/bin:/bin"});
    if (!signed_file) return signed_file.error();
    auto encoded = test::run_command({"base64", "-w0", signature.string()}, {"PATH=/usr/bin:/bin"});
    if (!encoded) return encoded.error();
    return SignedInstaller{script, *encoded};
}

}  // namespace velko::e2e
