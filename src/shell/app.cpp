#include "shell/app.h"

#include "base/files.h"

namespace velko::shell {

const nlohmann::ordered_json* ApplicationHandle::service_settings(const std::string& name) const {
    const auto& settings = m_core->context.config.service_settings;
    auto it = settings.find(name);
    return it == settings.end() ? nullptr : &it->second;
}

Result<std::string> get_app_config_folder(const ApplicationHandle& app) {
    std::optional<std::string> base = app.platform().user_config_dir();
    if (!base) return make_error("unknown path: the user's configuration folder cannot be determined");
    return join_path(*base, app.context().config.identifier);
}

Result<std::string> get_app_local_data_folder(const ApplicationHandle& app) {
    std::optional<std::string> base = app.platform().user_data_dir();
    if (!base) return make_error("unknown path: the user's data folder cannot be determined");
    return join_path(*base, app.context().config.identifier);
}

Status post_to_event_loop(const ApplicationHandle& app, std::function<void()> task) {
    platform::Platform& platform = app.platform();
    if (platform.is_main_thread()) {
        task();
        return Ok{};
    }
    if (!platform.post(std::move(task))) return make_error("the event loop is not running");
    return Ok{};
}

}  // namespace velko::shell
