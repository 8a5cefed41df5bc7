#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>

namespace velko::e2e {

// An "installer" for the program's update: a shell script whose first bytes are "MZ=", so
// that the program takes it for an NSIS installer, which writes its arguments, one a line, to
// `record` and exits. Padded with comment lines to `size` bytes, so that its download comes in
// many pieces. Signed at test time with the demo key that the test configuration trusts.
struct SignedInstaller {
    std::string content;
    std::string signature;  // the base64 text of the .minisig file, as the description carries it
};

Result<SignedInstaller> make_signed_installer(const std::filesystem::path& work_folder,
                                              const std::filesystem::path& record, size_t size,
                                              const std::string& version);

}  // namespace velko::e2e
