#include <nlohmann/json.hpp>

#include "embedded/service_scripts.h"
#include "services/link_opener.h"
#include "services/message_dialog.h"
#include "services/notification/notification_service.h"
#include "services/services.h"
#include "shell/app.h"

namespace velko::services {

namespace {

// A service that, so far, is known to the shell by name, keeps its settings section and puts
// its page scripts into every page; the native capabilities of the dialog and opener services
// are added to it.
class NamedService : public shell::Service {
public:
    explicit NamedService(std::string name, std::vector<std::string> scripts = {})
        : m_name(std::move(name)), m_scripts(std::move(scripts)) {}

    const std::string& name() const override { return m_name; }

    Status start(const shell::ApplicationHandle&, const nlohmann::ordered_json* settings) override {
        if (settings) m_settings = *settings;
        return Ok{};
    }

    std::vector<std::string> page_scripts() const override { return m_scripts; }

private:
    std::string m_name;
    std::vector<std::string> m_scripts;
    nlohmann::ordered_json m_settings;
};

// A named service with the options it was made with, for the capabilities that read them.
template <typename Options>
class ConfiguredService : public NamedService {
public:
    ConfiguredService(std::string name, Options options, std::vector<std::string> scripts = {})
        : NamedService(std::move(name), std::move(scripts)), m_options(options) {}
    const Options& options() const { return m_options; }

private:
    Options m_options;
};

// The link opener: offers opening an address with the desktop's default program.
class OpenerService : public ConfiguredService<OpenerOptions> {
public:
    OpenerService(OpenerOptions options, std::vector<std::string> scripts)
        : ConfiguredService("opener", options, std::move(scripts)) {}

    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* settings) override {
        app.register_state<LinkOpener>(app.platform());
        return ConfiguredService::start(app, settings);
    }
};

// The message-dialog service: shows the dialogs that show_message_dialog hands it. Its page
// script turns the page's alert and confirm into dialog commands, which the grant refuses: an
// alert shows nothing and a confirmation is a rejected promise.
class DialogService : public NamedService {
public:
    DialogService() : NamedService("dialog", {std::string(service_scripts::DIALOG_JS)}) {}
    Status start(const shell::ApplicationHandle& app, const nlohmann::ordered_json* settings) override {
        app.register_state<MessageDialogService>();
        return NamedService::start(app, settings);
    }
};

}  // namespace

std::unique_ptr<shell::Service> new_dialog_service() { return std::make_unique<DialogService>(); }

std::unique_ptr<shell::Service> new_opener_service(OpenerOptions options) {
    std::vector<std::string> scripts;
    if (options.open_links_on_click) scripts.emplace_back(service_scripts::OPENER_JS);
    return std::make_unique<OpenerService>(options, std::move(scripts));
}

std::unique_ptr<shell::Service> new_notification_service() { return notification::make_notification_service(); }

const OpenerOptions* opener_options(const shell::Service& service) {
    auto* opener = dynamic_cast<const ConfiguredService<OpenerOptions>*>(&service);
    return opener ? &opener->options() : nullptr;
}

}  // namespace velko::services
