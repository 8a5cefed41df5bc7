#include <nlohmann/json.hpp>

#include "services/message_dialog.h"
#include "services/services.h"

namespace velko::services {

namespace {

// A service that, so far, is known to the shell by name and keeps its settings section; the
// capabilities of the dialog, opener, notification and window-state services are added to it.
class NamedService : public shell::Service {
public:
    explicit NamedService(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const override { return m_name; }

    Status start(const shell::ApplicationHandle&, const nlohmann::ordered_json* settings) override {
        if (settings) m_settings = *settings;
        return Ok{};
    }

private:
    std::string m_name;
    nlohmann::ordered_json m_settings;
};

// A named service with the options it was made with, for the capabilities that read them.
template <typename Options>
class ConfiguredService : public NamedService {
public:
    ConfiguredService(std::string name, Options options) : NamedService(std::move(name)), m_options(options) {}
    const Options& options() const { return m_options; }

private:
    Options m_options;
};

// The message-dialog service: shows the dialogs that show_message_dialog hands it.
class DialogService : public NamedService {
public:
    DialogService() : NamedService("dialog") {}
    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* settings) override {
        app.register_state<MessageDialogService>();
        return NamedService::start(app, settings);
    }
};

}  // namespace

std::unique_ptr<shell::Service> new_dialog_service() { return std::make_unique<DialogService>(); }

std::unique_ptr<shell::Service> new_opener_service(OpenerOptions options) {
    return std::make_unique<ConfiguredService<OpenerOptions>>("opener", options);
}

std::unique_ptr<shell::Service> new_notification_service() {
    return std::make_unique<NamedService>("notification");
}

std::unique_ptr<shell::Service> new_window_state_service(WindowStateOptions options) {
    return std::make_unique<ConfiguredService<WindowStateOptions>>("window-state", options);
}

const OpenerOptions* opener_options(const shell::Service& service) {
    auto* opener = dynamic_cast<const ConfiguredService<OpenerOptions>*>(&service);
    return opener ? &opener->options() : nullptr;
}

const WindowStateOptions* window_state_options(const shell::Service& service) {
    auto* keeper = dynamic_cast<const ConfiguredService<WindowStateOptions>*>(&service);
    return keeper ? &keeper->options() : nullptr;
}

}  // namespace velko::services
