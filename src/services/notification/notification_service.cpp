#include "services/notification/notification_service.h"

#include <mutex>
#include <random>

#include "base/task_pool.h"
#include "embedded/service_scripts.h"
#include "services/notification/desktop_notification.h"
#include "services/notification/notification_data.h"
#include "shell/app.h"
#include "shell/command_args.h"

namespace velko::notification {

namespace {

using Json = nlohmann::ordered_json;

// One worker is plenty: notifications are rare and each is a single round trip to the daemon.
constexpr std::size_t NOTIFY_STACK_SIZE = 1024 * 1024;

int32_t random_notification_id() {
    std::random_device source;
    return static_cast<int32_t>(static_cast<uint32_t>(source()));
}

class NotificationService final : public shell::Service {
public:
    const std::string& name() const override { return m_name; }

    Status start(const shell::ApplicationHandle&, const Json*) override { return Ok{}; }

    bool handle_command(const shell::ApplicationHandle& app, const shell::CommandCall& call,
                        const shell::Responder& responder) override {
        if (call.command == "notify") {
            notify(app, call, responder);
        } else if (call.command == "request_permission") {
            responder.respond(shell::json_result("granted"));
        } else if (call.command == "is_permission_granted") {
            responder.respond(shell::json_result(true));
        } else {
            return false;
        }
        return true;
    }

    std::vector<std::string> page_scripts() const override {
        return {std::string(service_scripts::NOTIFICATION_JS)};
    }

private:
    void notify(const shell::ApplicationHandle& app, const shell::CommandCall& call,
                const shell::Responder& responder) {
        Result<NotificationData> data = read_options(call);
        if (!data) {
            responder.respond(shell::CommandAnswer::error(
                shell::argument_error(call.command, "options", data.error().message)));
            return;
        }
        const shell::Config& config = app.context().config;
        platform::DesktopNotification shown =
            build_desktop_notification(*data, Sender{config.product_name, config.identifier});
        // The page does not wait for the daemon, and never hears whether it showed anything. The
        // task holds the platform, not the application, so that it never ends the application's
        // life (and this pool's) on the pool's own worker.
        platform::Platform* desktop = &app.platform();
        if (TaskPool* tasks = task_pool()) {
            tasks->start_task([desktop, shown = std::move(shown)] { (void)desktop->show_notification(shown); });
        }
        responder.respond(shell::json_result(nullptr));
    }

    static Result<NotificationData> read_options(const shell::CommandCall& call) {
        // The text shows a key given twice, which the parsed arguments no longer do.
        if (!call.args_json_text.empty()) return read_notification_options(call.args_json_text, random_notification_id);
        const Json* args = std::get_if<Json>(&call.args);
        if (args == nullptr) return make_error("the arguments must be JSON, not raw bytes");
        return read_notification_options(args->dump(-1, ' ', false, Json::error_handler_t::replace),
                                         random_notification_id);
    }

    // The worker starts with the first notification, so a program whose pages show none has no
    // thread for it; when it cannot start, that notification is dropped and the next one tries again.
    TaskPool* task_pool() {
        std::lock_guard lock(m_tasks_mutex);
        if (!m_tasks) {
            Result<std::unique_ptr<TaskPool>> pool = TaskPool::start("notification", 1, NOTIFY_STACK_SIZE);
            if (pool) m_tasks = std::move(pool).value();
        }
        return m_tasks.get();
    }

    std::string m_name = "notification";
    std::mutex m_tasks_mutex;
    std::unique_ptr<TaskPool> m_tasks;
};

}  // namespace

std::unique_ptr<shell::Service> make_notification_service() { return std::make_unique<NotificationService>(); }

}  // namespace velko::notification
