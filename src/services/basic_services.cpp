#include <nlohmann/json.hpp>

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

class OpenerService : public NamedService {
public:
    explicit OpenerService(OpenerOptions options) : NamedService("opener"), m_options(options) {}
    const OpenerOptions& options() const { return m_options; }

private:
    OpenerOptions m_options;
};

class WindowStateService : public NamedService {
public:
    explicit WindowStateService(WindowStateOptions options) : NamedService("window-state"), m_options(options) {}
    const WindowStateOptions& options() const { return m_options; }

private:
    WindowStateOptions m_options;
};

}  // namespace

std::unique_ptr<shell::Service> new_dialog_service() { return std::make_unique<NamedService>("dialog"); }

std::unique_ptr<shell::Service> new_opener_service(OpenerOptions options) {
    return std::make_unique<OpenerService>(options);
}

std::unique_ptr<shell::Service> new_notification_service() {
    return std::make_unique<NamedService>("notification");
}

std::unique_ptr<shell::Service> new_window_state_service(WindowStateOptions options) {
    return std::make_unique<WindowStateService>(options);
}

}  // namespace velko::services
