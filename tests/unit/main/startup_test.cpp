#include <gtest/gtest.h>

#include <optional>

#include "main/startup.h"
#include "services/services.h"

namespace velko::main {
namespace {

struct ServiceCase {
    const char* name;
    std::optional<bool> open_links_on_click;  // nothing: the service takes no opener options
    std::optional<uint32_t> kept_properties;  // nothing: the service takes no keeper options
};

TEST(Startup, AssemblesTheFiveServicesInOrderWithTheirOptions) {
    const ServiceCase expected[] = {
        {"updater", std::nullopt, std::nullopt},
        {"dialog", std::nullopt, std::nullopt},
        {"opener", true, std::nullopt},
        {"notification", std::nullopt, std::nullopt},
        // Size, position and maximised state only.
        {"window-state", std::nullopt, 7u},
    };
    shell::ShellBuilder builder = assemble_builder([](const shell::ApplicationHandle&) {});
    ASSERT_EQ(builder.services.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ServiceCase& c = expected[i];
        SCOPED_TRACE(c.name);
        const shell::Service& service = *builder.services[i];
        EXPECT_EQ(service.name(), c.name);
        const services::OpenerOptions* opener = services::opener_options(service);
        EXPECT_EQ(opener != nullptr, c.open_links_on_click.has_value());
        if (opener && c.open_links_on_click) {
            EXPECT_EQ(opener->open_links_on_click, *c.open_links_on_click);
        }
        const services::WindowStateOptions* keeper = services::window_state_options(service);
        EXPECT_EQ(keeper != nullptr, c.kept_properties.has_value());
        if (keeper && c.kept_properties) {
            EXPECT_EQ(keeper->kept_properties, *c.kept_properties);
        }
    }
    EXPECT_EQ(builder.window_listeners.size(), 1u);
    EXPECT_EQ(builder.menu_listeners.size(), 1u);
}

}  // namespace
}  // namespace velko::main
