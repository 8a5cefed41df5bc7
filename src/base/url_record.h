#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

// The URL record that the parser fills in, and its conversion to and from `Url`.
namespace velko::url_detail {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised; nullopt is the null host
    std::optional<uint16_t> port;
    // A list path is kept serialised: "/" before every segment, so "" is the empty list. An
    // opaque path is the text itself.
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme);

// The URL serialiser: builds the href and the offsets that the accessors of `Url` read.
Url serialise(const UrlRecord& record);

// The components of a parsed URL, as the parser needs them when it resolves against a base.
UrlRecord record_of(const Url& url);

}  // namespace velko::url_detail
