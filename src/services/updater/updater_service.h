#pragma once

#include <memory>
#include <optional>

#include "services/updater/settings.h"
#include "shell/service.h"

namespace velko::updater {

// The shell's service named "updater": it reads its settings section when the shell starts it
// and refuses to start with settings that are not sound.
class UpdaterService : public shell::Service {
public:
    const std::string& name() const override { return m_name; }
    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* settings) override;
    const UpdaterSettings& settings() const { return *m_settings; }

private:
    std::string m_name = "updater";
    std::optional<UpdaterSettings> m_settings;
};

std::unique_ptr<shell::Service> new_updater_service();

}  // namespace velko::updater
