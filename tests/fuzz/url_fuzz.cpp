// Feeds arbitrary bytes through the URL parser and the URL pattern compiler, which read every
// address a page, a link or the update endpoint hands the program. The input is an address,
// then optionally a line break and a base address to parse it against.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/url.h"
#include "base/url_pattern.h"

namespace {

// A parsed address must serialise to a text that parses back to the same address, and each of
// its components must be readable from the serialisation.
void check_parsed(const velko::Url& url) {
    const velko::Url::Parts& parts = url.parts();
    const size_t size = url.href().size();
    if (parts.scheme_end >= size || parts.path_start > size) std::abort();
    (void)url.scheme(), (void)url.username(), (void)url.password(), (void)url.host();
    (void)url.hostname(), (void)url.port(), (void)url.port_or_default(), (void)url.pathname();
    (void)url.search(), (void)url.query(), (void)url.hash(), (void)url.fragment();
    (void)url.origin();
    velko::Result<velko::Url> again = velko::parse_url(url.href());
    if (!again || again->href() != url.href()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string_view address = input.substr(0, line_end);

    velko::Result<velko::Url> url = velko::parse_url(address);
    if (url) check_parsed(*url);

    std::optional<velko::Url> base;
    if (line_end != std::string_view::npos) {
        velko::Result<velko::Url> parsed_base = velko::parse_url(input.substr(line_end + 1));
        if (parsed_base) {
            base = *parsed_base;
            check_parsed(*base);
            velko::Result<velko::Url> relative = velko::parse_url(address, &*base);
            if (relative) check_parsed(*relative);
        }
    }

    velko::Result<velko::UrlPattern> pattern = velko::compile_url_pattern(address);
    if (pattern) {
        if (url) (void)pattern->matches(*url);
        if (base) (void)pattern->matches(*base);
    }
    return 0;
}
