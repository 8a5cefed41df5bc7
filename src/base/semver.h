#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// A Semantic Versioning 2.0.0 version. Pre-release and build texts are kept as written (without
// the leading '-' or '+').
struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;    // "" when there is no pre-release part
    std::string build;  // "" when there is no build part

    // Precedence of SemVer 2.0.0 (pre-release lower than release, identifiers compared
    // numerically or in ASCII order), then build metadata as a tie-break: identifiers compared
    // one by one, numeric ones by value and before alphanumeric ones, alphanumeric ones in ASCII
    // order, a shorter list before a longer one; no build part sorts first. So 1.0.0+1 < 1.0.0+2.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const;
};

// Parses the strict SemVer 2.0.0 grammar: no leading 'v', no blanks, no leading zeros in numeric
// identifiers, numbers that fit in 64 bits.
Result<Version> parse_version(std::string_view text);

// The announced-version form: every leading 'v' is dropped ("v1.2.0" and "vv1.2.0" give 1.2.0),
// then the rest must be a strict version.
Result<Version> parse_version_lenient_v(std::string_view text);

// Canonical text: major.minor.patch, then -pre and +build when present.
std::string format_version(const Version& version);

// Compares only by SemVer precedence (build metadata ignored).
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace velko
