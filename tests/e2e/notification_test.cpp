// A page's Notification as the desktop sees it: the session's notification daemon gets a Notify
// call for each, with the page's title and body, the program's name and the sound hint that
// the page's sound name stands for.
#include "harness/e2e_fixture.h"
#include "harness/notification_watch.h"

#include <algorithm>
#include <map>

namespace velko::e2e {
namespace {

class NotificationTest : public E2eTest {
protected:
    // The daemon gets the sandbox's folders too, so that it reads no configuration of the user
    // running the tests.
    std::vector<std::string> daemon_env() const {
        std::vector<std::string> env = session_env();
        for (const std::string& entry : m_sandbox->env()) env.push_back(entry);
        return env;
    }

    // Ends before the desktop, whose bus it listens on.
    std::unique_ptr<NotificationWatch> m_watch;
};

struct ShownCase {
    const char* body;
    const char* summary;
    // The sound hints the call carries, as dbus-monitor prints their values.
    std::map<std::string, std::string> sound_hints;
};

TEST_F(NotificationTest, PageNotificationsReachTheDaemonWithTitleBodyAndSound) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1280, 800}, WindowManager::none));
    auto watch = NotificationWatch::start(daemon_env(), m_sandbox->root());
    ASSERT_TRUE(watch) << watch.error().message;
    m_watch = std::move(*watch);
    m_service.serve_as_sign_in_page("notification.html");
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;

    auto report = next_report();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->value("permission", "?"), "granted");
    EXPECT_EQ(report->value("assigned", "?"), "Readonly property");
    EXPECT_EQ(report->value("permissionAfterAssigning", "?"), "granted");
    EXPECT_EQ(report->value("returned", "?"), "object");
    EXPECT_EQ(report->value("frozen", false), true);
    EXPECT_EQ(report->value("titleSet", "?"), "t");
    EXPECT_EQ(report->value("secondCall", "?"), "TypeError");
    EXPECT_EQ(report->value("requested", "?"), "granted");
    EXPECT_EQ(report->value("permissionAfterRequest", "?"), "granted");

    const std::vector<ShownCase> cases{
        {"b", "t", {{"sound-name", "string \"message-new-email\""}}},
        // No title: the product's name. "Default": the daemon's own sound, so no hint.
        {"no title", "Velko Email", {}},
        // A sound the desktop has no name for: none at all.
        {"c", "quiet", {{"suppress-sound", "boolean true"}}},
    };
    // The notifications are shown from tasks of their own, so they may arrive in any order.
    std::vector<NotifyCall> calls = m_watch->calls_after(cases.size(), REPORT_LIMIT);
    ASSERT_EQ(calls.size(), cases.size()) << program_stderr(1);
    for (const ShownCase& expected : cases) {
        auto call = std::find_if(calls.begin(), calls.end(),
                                 [&](const NotifyCall& c) { return c.body == expected.body; });
        ASSERT_NE(call, calls.end()) << "no notification with the body " << expected.body;
        EXPECT_EQ(call->app_name, "email.velko.desktop") << expected.body;
        EXPECT_EQ(call->summary, expected.summary) << expected.body;
        EXPECT_EQ(call->hints["desktop-entry"], "string \"email.velko.desktop\"") << expected.body;
        std::map<std::string, std::string> sound_hints;
        for (const char* name : {"sound-name", "sound-file", "suppress-sound"}) {
            if (call->hints.count(name) != 0) sound_hints[name] = call->hints[name];
        }
        EXPECT_EQ(sound_hints, expected.sound_hints) << expected.body;
    }
}

// The daemon (dunst) reads markup in what it shows, as its "body-markup" capability says: the
// page's texts reach it escaped, so that it shows them as the page wrote them.
TEST_F(NotificationTest, TextsThatLookLikeMarkupReachADaemonThatReadsMarkupEscaped) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1280, 800}, WindowManager::none));
    auto watch = NotificationWatch::start(daemon_env(), m_sandbox->root());
    ASSERT_TRUE(watch) << watch.error().message;
    m_watch = std::move(*watch);
    m_service.serve_as_sign_in_page("notification_markup.html");
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    auto report = next_report();
    ASSERT_TRUE(report) << report.error().message;

    const std::map<std::string, std::string> expected{
        {"a &lt; b", "&lt;b&gt;x&lt;/b&gt;"},
        {"&lt;i&gt;t&lt;/i&gt; &amp; co",
         "&lt;a href=&apos;https://elsewhere.example/&apos;&gt;link&lt;/a&gt; "
         "&lt;img src=&apos;file:///etc/hostname&apos;&gt;"},
    };
    std::vector<NotifyCall> calls = m_watch->calls_after(expected.size(), REPORT_LIMIT);
    std::map<std::string, std::string> shown;
    for (const NotifyCall& call : calls) shown[call.summary] = call.body;
    EXPECT_EQ(shown, expected) << program_stderr(1);
}

TEST(NotifyCallReader, ReadsTheCallsOutOfTheMonitorsText) {
    const std::string text =
        "signal time=1 sender=org.freedesktop.DBus -> destination=:1.0 serial=2 path=/org/freedesktop/DBus; "
        "interface=org.freedesktop.DBus; member=NameAcquired\n"
        "   string \":1.0\"\n"
        "method call time=2 sender=:1.5 -> destination=org.freedesktop.Notifications serial=7 "
        "path=/org/freedesktop/Notifications; interface=org.freedesktop.Notifications; member=Notify\n"
        "   string \"email.velko.desktop\"\n"
        "   uint32 0\n"
        "   string \"\"\n"
        "   string \"say \\\"hi\\\"\"\n"
        "   string \"b\"\n"
        "   array [\n"
        "   ]\n"
        "   array [\n"
        "      dict entry(\n"
        "         string \"suppress-sound\"\n"
        "         variant             boolean true\n"
        "      )\n"
        "      dict entry(\n"
        "         string \"urgency\"\n"
        "         variant             byte 1\n"
        "      )\n"
        "   ]\n"
        "   int32 -1\n";
    std::vector<NotifyCall> calls = parse_notify_calls(text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app_name, "email.velko.desktop");
    EXPECT_EQ(calls[0].summary, "say \"hi\"");
    EXPECT_EQ(calls[0].body, "b");
    EXPECT_EQ(calls[0].hints, (std::map<std::string, std::string>{{"suppress-sound", "boolean true"},
                                                                   {"urgency", "byte 1"}}));
}

}  // namespace
}  // namespace velko::e2e
