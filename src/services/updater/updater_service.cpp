#include "services/updater/updater_service.h"

namespace velko::updater {

Status UpdaterService::start(const shell::ApplicationHandle&, const nlohmann::ordered_json* settings) {
    Result<UpdaterSettings> read = read_updater_settings(settings ? *settings : nlohmann::ordered_json::object());
    if (!read) return read.error();
    m_settings = std::move(read).value();
    return Ok{};
}

std::unique_ptr<shell::Service> new_updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace velko::updater
