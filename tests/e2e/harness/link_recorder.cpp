#include "link_recorder.h"

#include <filesystem>
#include <fstream>

namespace velko::e2e {
namespace {

std::filesystem::path record_file(const Sandbox& sandbox) { return sandbox.root() / "opened-links"; }

bool write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

Status install_link_recorder(const Sandbox& sandbox) {
    const std::filesystem::path script = sandbox.root() / "record-link";
    const std::filesystem::path applications = sandbox.data_home() / "applications";
    std::error_code error;
    std::filesystem::create_directories(applications, error);
    if (error) return make_error("cannot make " + applications.string());
    bool written =
        write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_file(sandbox).string() + "'\n") &&
        write_text(applications / "velko-link-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                       "x-scheme-handler/mailto;x-scheme-handler/tel;\n") &&
        write_text(sandbox.config_home() / "mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/http=velko-link-recorder.desktop\n"
                   "x-scheme-handler/https=velko-link-recorder.desktop\n"
                   "x-scheme-handler/mailto=velko-link-recorder.desktop\n"
                   "x-scheme-handler/tel=velko-link-recorder.desktop\n");
    if (!written) return make_error("cannot write the link recorder's files");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all, error);
    if (error) return make_error("cannot make the link recorder runnable");
    return Ok{};
}

std::vector<std::string> recorded_links(const Sandbox& sandbox) {
    std::vector<std::string> links;
    std::ifstream in(record_file(sandbox));
    for (std::string line; std::getline(in, line);) links.push_back(line);
    return links;
}

}  // namespace velko::e2e
