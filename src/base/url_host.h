#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// The host parser of the URL Standard. Hosts are kept in their serialised form: a domain, an
// IPv4 address in dotted decimal, an IPv6 address in brackets, an opaque host, or "".
namespace velko::url_detail {

// `input` is the host text as it stood in the URL; `is_opaque` is true for non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// UTS 46 ToASCII with the URL Standard's options (no hyphen or length checks, bidi and joiner
// checks on, non-transitional), followed by the forbidden domain code point check.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace velko::url_detail
