// Feeds arbitrary bytes through what an update endpoint's answer goes through: the strict JSON
// reader, the description reader and the choice of installer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "services/updater/description.h"
#include "services/updater/query.h"
#include "services/updater/rfc3339.h"

namespace {

const velko::updater::Updater& fixed_updater() {
    static const velko::updater::Updater updater = [] {
        velko::updater::UpdaterSettings settings;
        settings.endpoints.push_back(*velko::parse_url("https://updates.example/latest.json"));
        velko::updater::ProgramInfo program{.application_name = "Velko Email",
                                            .version = *velko::parse_version("0.1.28")};
        return *velko::updater::build_updater(settings, program);
    }();
    return updater;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Dates are short; the reader is also run on the raw bytes so that its edges get covered.
    (void)velko::updater::parse_rfc3339(text.substr(0, 64));
    velko::Result<nlohmann::ordered_json> json = velko::parse_json_strict(text);
    if (!json) return 0;
    velko::Result<velko::updater::AnnouncedUpdate> announced = velko::updater::read_update_description(*json);
    if (!announced) return 0;
    velko::Result<velko::updater::InstallerSource> source =
        velko::updater::choose_installer(*announced, fixed_updater());
    if (source) (void)velko::updater::is_offered(announced->version, fixed_updater());
    return 0;
}
