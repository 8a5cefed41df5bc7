#include "support/test_app.h"

#include "base/panic.h"

namespace velko::test {

TestApp make_test_app(RecordingPlatform& platform, shell::ApplicationContext context,
                                       std::vector<std::unique_ptr<shell::Service>> services) {
    auto core = std::make_shared<shell::AppCore>(platform, std::move(context));
    shell::ApplicationHandle app(core);
    for (auto& service : services) {
        if (!service->start(app, app.service_settings(service->name()))) panic("test service failed to start");
        core->services.push_back(std::move(service));
    }
    return TestApp{app};
}

shell::ApplicationContext minimal_context() {
    shell::ApplicationContext context;
    context.config.product_name = "Velko Email";
    context.config.identifier = "email.velko.desktop";
    context.package_info.name = "Velko Email";
    context.package_info.version = Version{0, 1, 28, "", ""};
    return context;
}

void run_on_loop(RecordingPlatform& platform, const std::function<void()>& body) {
    platform.run_event_loop([&] {
        body();
        // Queued behind whatever the body posted.
        platform.post([&platform] { platform.quit_event_loop(0); });
    });
}

}  // namespace velko::test
