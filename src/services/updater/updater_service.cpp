#include "services/updater/updater_service.h"

namespace velko::updater {
namespace {

// The settings the service read when it started, kept in the shell's state store.
struct StartedUpdaterSettings {
    UpdaterSettings settings;
};

class UpdaterService : public shell::Service {
public:
    const std::string& name() const override { return m_name; }

    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* section) override {
        Result<UpdaterSettings> settings =
            read_updater_settings(section ? *section : nlohmann::ordered_json::object());
        if (!settings) return settings.error();
        app.register_state<StartedUpdaterSettings>(StartedUpdaterSettings{std::move(settings).value()});
        return Ok{};
    }

private:
    const std::string m_name = "updater";
};

}  // namespace

std::unique_ptr<shell::Service> new_updater_service() { return std::make_unique<UpdaterService>(); }

Result<Updater> build_updater(const shell::ApplicationHandle& app) {
    const auto* started = app.core().states.try_get_state<StartedUpdaterSettings>();
    if (!started) return make_error("the updater service has not been started");
    ProgramInfo program{.application_name = app.package_info().name,
                        .version = app.package_info().version,
                        .program_args = app.args(),
                        .extra_ca_file = app.context().config.extra_ca_file,
                        .max_installer_bytes = app.context().config.max_installer_bytes};
    return build_updater(started->settings, program);
}

}  // namespace velko::updater
