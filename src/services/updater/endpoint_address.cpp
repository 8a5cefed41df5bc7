#include "services/updater/endpoint_address.h"

#include <utility>

namespace velko::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

Result<Url> fill_endpoint_placeholders(const Url& endpoint, const PlaceholderValues& values) {
    // Every character a version may hold is unreserved except "+", which a query would read as
    // a blank; the encoder writes it as %2B.
    const std::string version = percent_encode_component(values.current_version);
    const std::pair<std::string_view, std::string_view> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},
        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{bundle_type}}", values.bundle_type},
    };
    std::string text = endpoint.href();
    for (const auto& [from, to] : replacements) replace_all(text, from, to);
    Result<Url> url = parse_url(text);
    if (!url) return make_error("the endpoint address " + text + " does not parse: " + url.error().message);
    return url;
}

}  // namespace velko::updater
