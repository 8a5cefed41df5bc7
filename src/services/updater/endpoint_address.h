#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace velko::updater {

// The values that an endpoint's placeholders stand for.
struct PlaceholderValues {
    std::string current_version;  // not yet percent-encoded
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Replaces the placeholders in the endpoint's canonical text, first the percent-encoded forms
// that the URL parser leaves in a path, then the plain forms of a query, and parses the result.
Result<Url> fill_endpoint_placeholders(const Url& endpoint, const PlaceholderValues& values);

}  // namespace velko::updater
