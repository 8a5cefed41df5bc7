#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "services/notification/desktop_notification.h"
#include "services/services.h"
#include "support/test_app.h"

namespace velko::notification {
namespace {

using Json = nlohmann::ordered_json;
using platform::NotificationHint;

struct SoundCase {
    std::optional<std::string> sound;
    SoundChoice expected;
};

const SoundChoice SILENT{SoundChoice::Kind::Silent, ""};
SoundChoice named(const char* name) { return {SoundChoice::Kind::Named, name}; }

TEST(NotificationSounds, MapsTheSystemSoundNamesExactly) {
    const SoundCase cases[] = {
        {std::nullopt, SILENT},
        {"Default", {SoundChoice::Kind::Default, ""}},
        {"IM", named("message-new-instant")},
        {"Mail", named("message-new-email")},
        {"Reminder", named("alarm-clock-elapsed")},
        {"SMS", named("message-new-instant")},
        {"Alarm", named("alarm-clock-elapsed")},
        {"Alarm2", named("alarm-clock-elapsed")},
        {"Alarm10", named("alarm-clock-elapsed")},
        {"Call", named("phone-incoming-call")},
        {"Call7", named("phone-incoming-call")},
        {"Call10", named("phone-incoming-call")},
        // Letter case, numbers outside 2 to 10 and anything else are silent.
        {"mail", SILENT},
        {"MAIL", SILENT},
        {"default", SILENT},
        {"Alarm1", SILENT},
        {"Alarm11", SILENT},
        {"Alarm02", SILENT},
        {"Call0", SILENT},
        {"Looping.Call", SILENT},
        {"ms-winsoundevent:Notification.Mail", SILENT},
        {"message-new-email", SILENT},
        {"", SILENT},
    };
    for (const SoundCase& c : cases) {
        EXPECT_EQ(choose_sound(c.sound), c.expected) << (c.sound ? *c.sound : "(none)");
    }
}

const Sender SENDER{"Velko Email", "email.velko.desktop"};

TEST(DesktopNotification, CarriesTitleBodyDesktopEntryAndTheSoundHint) {
    NotificationData data;
    data.title = "t";
    data.body = "b";
    data.sound = "Mail";
    platform::DesktopNotification shown = build_desktop_notification(data, SENDER);
    EXPECT_EQ(shown.app_name, "email.velko.desktop");
    EXPECT_EQ(shown.summary, "t");
    EXPECT_EQ(shown.body, "b");
    EXPECT_EQ(shown.hints, (std::vector<NotificationHint>{{"desktop-entry", std::string("email.velko.desktop")},
                                                           {"sound-name", std::string("message-new-email")}}));
}

TEST(DesktopNotification, DefaultsToTheProductNameAndSilence) {
    NotificationData data;
    data.silent = false;  // no effect: without a known sound the notification is silent anyway
    platform::DesktopNotification shown = build_desktop_notification(data, SENDER);
    EXPECT_EQ(shown.summary, "Velko Email");
    EXPECT_EQ(shown.body, "");
    EXPECT_EQ(shown.hints, (std::vector<NotificationHint>{{"desktop-entry", std::string("email.velko.desktop")},
                                                           {"suppress-sound", true}}));
}

TEST(DesktopNotification, TheDefaultSoundLeavesTheDaemonItsOwnEvenWhenSilentIsSet) {
    NotificationData data;
    data.sound = "Default";
    data.silent = true;
    EXPECT_EQ(build_desktop_notification(data, SENDER).hints,
              (std::vector<NotificationHint>{{"desktop-entry", std::string("email.velko.desktop")}}));
}

// The service on the recording platform, called as the bridge calls it.
class NotificationServiceTest : public ::testing::Test {
protected:
    static std::vector<std::unique_ptr<shell::Service>> services() {
        std::vector<std::unique_ptr<shell::Service>> list;
        list.push_back(services::new_notification_service());
        return list;
    }

    // Calls the command; the answer when the service took it, nothing when it has no such command.
    std::optional<shell::CommandAnswer> call(const std::string& command, std::string args_text) {
        shell::CommandCall c{command, "main", Json::parse(args_text), args_text};
        std::optional<shell::CommandAnswer> answer;
        shell::Responder responder([&](shell::CommandAnswer a) { answer = std::move(a); });
        shell::Service& service = *m_running.app.core().services.front();
        if (!service.handle_command(m_running.app, c, responder)) return std::nullopt;
        EXPECT_TRUE(answer) << command << " took the call but did not answer at once";
        return answer;
    }

    test::RecordingPlatform m_platform;
    // Made in place: a copy's end would clean the shell up under the test.
    test::TestApp m_running = test::make_test_app(m_platform, test::minimal_context(), services());
};

TEST_F(NotificationServiceTest, NotifyAnswersNullAndShowsTheNotification) {
    auto answer = call("notify", R"({"options":{"title":"t","body":"b","sound":"Mail"}})");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(std::get<Json>(answer->value), Json(nullptr));
    auto shown = m_platform.notifications_after(1, std::chrono::seconds(30));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "t");
    EXPECT_EQ(shown[0].body, "b");
    EXPECT_EQ(shown[0].hints.back(), (NotificationHint{"sound-name", std::string("message-new-email")}));
}

TEST_F(NotificationServiceTest, AFailureToShowNeverReachesThePage) {
    m_platform.notification_error = "no daemon";
    auto answer = call("notify", R"({"options":{}})");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
}

TEST_F(NotificationServiceTest, MalformedOptionsAreTheArgumentErrorAndShowNothing) {
    auto answer = call("notify", R"({"options":{"title":"a","title":"b"}})");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(std::get<Json>(answer->value),
              "invalid args `options` for command `notify`: invalid JSON: the key \"title\" appears twice in one object");
    answer = call("notify", R"({"options":{"id":4294967296}})");
    EXPECT_EQ(std::get<Json>(answer->value).get<std::string>().rfind("invalid args `options` for command `notify`: id ", 0), 0u)
        << std::get<Json>(answer->value);
    answer = call("notify", "{}");
    EXPECT_EQ(std::get<Json>(answer->value), "invalid args `options` for command `notify`: the argument is missing");
    // Then a good call is the first one shown.
    call("notify", R"({"options":{"title":"good"}})");
    auto shown = m_platform.notifications_after(1, std::chrono::seconds(30));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "good");
}

TEST_F(NotificationServiceTest, PermissionIsAlwaysGranted) {
    EXPECT_EQ(std::get<Json>(call("request_permission", "{}")->value), "granted");
    EXPECT_EQ(std::get<Json>(call("is_permission_granted", "{}")->value), true);
}

TEST_F(NotificationServiceTest, HasNoneOfTheOtherFourteenCommands) {
    for (const char* command : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                                "get_active", "get_pending", "list_channels", "permission_state",
                                "register_action_types", "register_listener", "remove_active",
                                "remove_listener", "show"}) {
        EXPECT_FALSE(call(command, R"({"id":1})")) << command;
    }
}

TEST_F(NotificationServiceTest, PutsItsNotificationScriptIntoEveryPage) {
    auto scripts = m_running.app.core().services.front()->page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("plugin:notification|notify"), std::string::npos);
}

}  // namespace
}  // namespace velko::notification
