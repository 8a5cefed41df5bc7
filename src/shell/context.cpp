/*
 * Splits the build's embedded-player list into host and path pairs, one ';'-separated entry at a
 * time.
 */
#include "shell/context.h"

namespace velko::shell {

std::vector<EmbedHost> parse_embed_hosts(std::string_view list) {
    std::vector<EmbedHost> hosts;
    while (!list.empty()) {
        std::size_t end = list.find(';');
        std::string_view entry = list.substr(0, end);
        // The prefix keeps its '/', so "youtube.com/embed/" gives host "youtube.com" and prefix
        // "/embed/"; an entry without '/' gets prefix "".
        std::size_t path = entry.find('/');
        hosts.push_back({std::string(entry.substr(0, path)),
                         path == std::string_view::npos ? std::string() : std::string(entry.substr(path))});
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return hosts;
}

}  // namespace velko::shell
