#include <gtest/gtest.h>

#include "embedded/service_scripts.h"
#include "services/services.h"

namespace velko::services {
namespace {

using Scripts = std::vector<std::string>;

TEST(ServicePageScripts, EachServiceBringsItsOwn) {
    EXPECT_EQ(new_dialog_service()->page_scripts(), Scripts{std::string(service_scripts::DIALOG_JS)});
    EXPECT_EQ(new_opener_service({.open_links_on_click = true})->page_scripts(),
              Scripts{std::string(service_scripts::OPENER_JS)});
    EXPECT_EQ(new_notification_service()->page_scripts(), Scripts{std::string(service_scripts::NOTIFICATION_JS)});
    EXPECT_TRUE(new_window_state_service({})->page_scripts().empty());
}

TEST(ServicePageScripts, TheOpenerLeavesClicksAloneWhenItsOptionIsOff) {
    EXPECT_TRUE(new_opener_service({.open_links_on_click = false})->page_scripts().empty());
}

TEST(ServicePageScripts, CallTheCommandsTheyStandFor) {
    struct Case {
        std::string_view script;
        std::vector<const char*> commands;
    };
    const Case cases[] = {
        {service_scripts::DIALOG_JS, {"'plugin:dialog|message'", "'plugin:dialog|confirm'"}},
        {service_scripts::OPENER_JS, {"'plugin:opener|open_url'"}},
        {service_scripts::NOTIFICATION_JS,
         {"'plugin:notification|notify'", "'plugin:notification|request_permission'"}},
    };
    for (const Case& c : cases) {
        for (const char* command : c.commands) EXPECT_NE(c.script.find(command), std::string_view::npos) << command;
    }
}

}  // namespace
}  // namespace velko::services
