#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "shell/context.h"

namespace velko::shell {

// The name of the shell's own asset protocol; its origin ("https://asset.localhost") counts as
// the program's own, though no page of this program is loaded under it.
inline constexpr const char* ASSET_PROTOCOL = "asset";

// The page that calls, as the grant sees it.
struct PageOrigin {
    OriginKind kind = OriginKind::Remote;
    std::optional<Url> url;  // the page's address (set for Remote, kept for Local when known)
};

// One of the program's own pages (the shell's protocol origins, or the scheme, host and port of
// the configured sign-in page), or a page from anywhere else.
PageOrigin classify_page_origin(const Config& config, const Url& page);

// The entries that admit `command` from a page of `origin` shown in the window and web view of
// these labels, or nothing when the call is refused. Names are compared byte for byte.
std::optional<std::vector<GrantEntry>> check_page_command(const PageGrant& grant,
                                                          std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view web_view_label,
                                                          const PageOrigin& origin);

// Whether check_page_command would give any entry, without copying them: the bridge's question.
bool page_command_admitted(const PageGrant& grant, const std::string& command, std::string_view window_label,
                           std::string_view web_view_label, const PageOrigin& origin);

// A label pattern: "*" stands for any run of characters, everything else for itself.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace velko::shell
