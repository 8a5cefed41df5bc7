#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "shell/overlay_icon.h"
#include "shell/window.h"
#include "shell/window_service.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;

platform::Image filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    platform::Image image{width, height, {}};
    for (uint32_t i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    return image;
}

std::array<uint8_t, 4> pixel(const platform::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.rgba[(y * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

const platform::Image PLAIN_ICON = filled(4, 4, {0, 0, 255, 255});

// The window service with windows "main" and "other" on the recording platform. Commands are
// called on the loop, as the bridge calls them.
class WindowServiceTest : public ::testing::Test {
protected:
    static ApplicationContext context_with_icon() {
        ApplicationContext context = test::minimal_context();
        context.default_window_icon = PLAIN_ICON;
        return context;
    }

    // Runs `body` on the loop with both windows made, then ends the loop.
    void on_loop(const std::function<void()>& body) {
        test::run_on_loop(m_platform, [&] {
            for (const char* label : {"main", "other"}) {
                ASSERT_TRUE(create_window(new_window_description(app(), label, *parse_url("https://mail.example.com/"))));
            }
            body();
        });
    }

    // The command's answer; nothing when the service has no such command.
    std::optional<CommandAnswer> call(const std::string& command, const std::string& args = "{}") {
        CommandCall c{command, "main", Json::parse(args), args};
        std::optional<CommandAnswer> answer;
        Responder responder([&](CommandAnswer a) { answer = std::move(a); });
        if (!m_service->handle_command(app(), c, responder)) return std::nullopt;
        EXPECT_TRUE(answer) << command << ": asked on the main thread, the answer comes at once";
        return answer;
    }

    // The answer's value when the command succeeded, or its error text prefixed with "error: ".
    std::string outcome(const std::string& command, const std::string& args = "{}") {
        std::optional<CommandAnswer> answer = call(command, args);
        if (!answer) return "no such command";
        const Json& value = std::get<Json>(answer->value);
        if (!answer->ok) return "error: " + value.get<std::string>();
        return value.dump();
    }

    const ApplicationHandle& app() { return m_running.app; }
    test::RecordedWindow& window(const char* label) { return *m_platform.window(label); }

    // The window manager reports the window of `label` maximised or restored.
    void report_maximized(const char* label, bool maximized) {
        window(label).maximized = maximized;
        m_platform.report(label, {platform::WindowEventKind::MaximizedChanged});
    }

    static std::vector<std::unique_ptr<Service>> window_service(Service** service) {
        std::vector<std::unique_ptr<Service>> services;
        services.push_back(new_window_service());
        *service = services.back().get();
        return services;
    }

    test::RecordingPlatform m_platform;
    // The app's own, so that it hears the windows' events.
    Service* m_service = nullptr;
    // Made in place: a copy's end would clean the shell up under the test.
    test::TestApp m_running = test::make_test_app(m_platform, context_with_icon(), window_service(&m_service));
};

TEST_F(WindowServiceTest, IsNamedWindowAndLacksOtherCommands) {
    EXPECT_EQ(m_service->name(), "window");
    on_loop([&] {
        EXPECT_EQ(outcome("set_title", R"({"value":"x"})"), "no such command");
        EXPECT_EQ(outcome("maximize"), "no such command");
    });
}

TEST_F(WindowServiceTest, MinimisesTogglesMaximisationAndDrags) {
    on_loop([&] {
        EXPECT_EQ(outcome("is_maximized"), "false");
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_EQ(outcome("is_maximized"), "true");
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_EQ(outcome("is_maximized"), "false");
        EXPECT_EQ(outcome("minimize"), "null");
        EXPECT_EQ(outcome("start_dragging"), "null");
    });
    EXPECT_THAT(window("main").log, ElementsAre("show", "maximize", "unmaximize", "minimize", "start_dragging"));
    EXPECT_THAT(window("other").log, ElementsAre("show"));
}

// Toggles sent faster than the window manager carries them out (two clicks, say) end as that
// many toggles do: each one starts from the state last asked for, until the window manager
// reports the window in it; from then on its reports decide again.
TEST_F(WindowServiceTest, TogglesStartFromTheStateLastAskedForUntilTheWindowManagerReportsIt) {
    on_loop([&] {
        window("main").maximizes_late = true;
        window("other").maximizes_late = true;
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        // The first carried out; the second, a restore, still to come.
        report_maximized("main", true);
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        report_maximized("main", false);
        report_maximized("main", true);
        // Now as asked. The user restores the window through the window manager itself.
        report_maximized("main", false);
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        // Each window has its own: "other" starts from what it reports.
        EXPECT_EQ(outcome("internal_toggle_maximize", R"({"label":"other"})"), "null");
    });
    EXPECT_THAT(window("main").log, ElementsAre("show", "maximize", "unmaximize", "maximize", "maximize"));
    EXPECT_THAT(window("other").log, ElementsAre("show", "maximize"));
}

TEST_F(WindowServiceTest, TogglingLeavesAWindowThatCannotBeResizedOrMaximisedAlone) {
    on_loop([&] {
        window("main").resizable = false;
        window("main").maximized = true;
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_TRUE(window("main").maximized);
        // Resizable but not maximisable: a maximised window is still restored, no other maximised.
        window("main").resizable = true;
        window("main").maximizable = false;
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_FALSE(window("main").maximized);
        EXPECT_EQ(outcome("internal_toggle_maximize"), "null");
        EXPECT_FALSE(window("main").maximized);
    });
    EXPECT_THAT(window("main").log, ElementsAre("show", "unmaximize"));
}

TEST_F(WindowServiceTest, TheLabelNamesTheWindow) {
    on_loop([&] {
        EXPECT_EQ(outcome("minimize", R"({"label":"other"})"), "null");
        EXPECT_EQ(outcome("internal_toggle_maximize", R"({"label":""})"), "null");
        EXPECT_EQ(outcome("start_dragging", R"({"label":null})"), "null");
        for (const char* command : {"close", "minimize", "internal_toggle_maximize", "is_maximized",
                                    "start_dragging", "set_badge_count", "set_overlay_icon"}) {
            EXPECT_EQ(outcome(command, R"({"label":"settings"})"), "error: window not found") << command;
            EXPECT_EQ(outcome(command, R"({"label":5})"),
                      std::string("error: invalid args `label` for command `") + command +
                          "`: expected a string or null, found a number");
        }
    });
    EXPECT_THAT(window("other").log, ElementsAre("show", "minimize"));
    EXPECT_THAT(window("main").log, ElementsAre("show", "maximize", "start_dragging"));
}

TEST_F(WindowServiceTest, ADragThatCannotStartIsAnError) {
    on_loop([&] {
        window("main").faults.start_dragging = true;
        EXPECT_EQ(outcome("start_dragging"), "error: the window is not shown, so it cannot be dragged");
    });
}

TEST_F(WindowServiceTest, BadgeCountIsReadStrictlyAndChangesNothing) {
    on_loop([&] {
        for (const char* args : {R"({"value":5})", R"({"value":null})", "{}", R"({"value":-9223372036854775808})"}) {
            EXPECT_EQ(outcome("set_badge_count", args), "null") << args;
        }
        EXPECT_EQ(outcome("set_badge_count", R"({"value":1.5})"),
                  "error: invalid args `value` for command `set_badge_count`: expected a 64-bit signed integer "
                  "or null, found a number");
        EXPECT_EQ(outcome("set_badge_count", R"({"value":"5"})"),
                  "error: invalid args `value` for command `set_badge_count`: expected a 64-bit signed integer "
                  "or null, found a string");
        EXPECT_EQ(outcome("set_badge_count", R"({"value":9223372036854775808})"),
                  "error: invalid args `value` for command `set_badge_count`: the number 9223372036854775808 is "
                  "out of the 64-bit signed range");
    });
    EXPECT_THAT(window("main").log, ElementsAre("show"));
}

TEST_F(WindowServiceTest, CloseTakesTheNormalRoadAndEndsTheProgramWithZero) {
    int code = m_platform.run_event_loop([&] {
        ASSERT_TRUE(create_window(new_window_description(app(), "main", *parse_url("https://mail.example.com/"))));
        EXPECT_EQ(outcome("close"), "null");
    });
    EXPECT_EQ(code, 0);
    EXPECT_THAT(window("main").log, ElementsAre("show", "request_close", "destroy"));
}

TEST_F(WindowServiceTest, AsksFromAnotherThreadAreCarriedOutAndAnsweredOnTheMainThread) {
    std::thread::id main_thread;
    std::thread::id answered_on;
    std::optional<CommandAnswer> answer;
    std::thread asker;
    m_platform.run_event_loop([&] {
        main_thread = std::this_thread::get_id();
        ASSERT_TRUE(create_window(new_window_description(app(), "main", *parse_url("https://mail.example.com/"))));
        window("main").maximized = true;
        asker = std::thread([&] {
            CommandCall c{"is_maximized", "main", Json::object(), "{}"};
            Responder responder([&](CommandAnswer a) {
                answered_on = std::this_thread::get_id();
                answer = std::move(a);
                m_platform.quit_event_loop(0);
            });
            EXPECT_TRUE(m_service->handle_command(app(), c, responder));
        });
    });
    asker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::get<Json>(answer->value), true);
    EXPECT_EQ(answered_on, main_thread);
}

struct ImageCase {
    const char* value;
    const char* outcome;
};

TEST_F(WindowServiceTest, OverlayImageFormsAreTriedInOrder) {
    const std::string argument_error = "error: invalid args `value` for command `set_overlay_icon`: ";
    const ImageCase cases[] = {
        {R"("C:\\icons\\badge.png")", "error: expected RGBA image data, found a file path"},
        {"[137, 80, 78, 71]", "error: expected RGBA image data, found raw bytes"},
        {"[]", "error: expected RGBA image data, found raw bytes"},
        {"7", "error: The resource id 7 is invalid."},
        {"4294967295", "error: The resource id 4294967295 is invalid."},
        {R"({"rgba":[255,0,0,255],"width":1,"height":1})", "null"},
        {R"({"rgba":[255,0,0,255],"width":2,"height":1})",
         "error: invalid icon: the RGBA data holds 1 pixels, but the image is 2 by 1"},
        {R"({"rgba":[255,0,0,255],"width":0,"height":1})",
         "error: invalid icon: the image must be at least one pixel wide and high"},
        {R"({"rgba":[255,0,0],"width":1,"height":1})",
         "error: invalid icon: the RGBA data holds 3 bytes, which is not a whole number of pixels"},
        {"null", "null"},
    };
    on_loop([&] {
        for (const ImageCase& c : cases) {
            EXPECT_EQ(outcome("set_overlay_icon", std::string("{\"value\":") + c.value + "}"), c.outcome) << c.value;
        }
        // What matches no form at all is the argument error.
        for (const char* value : {"true", "-1", "1.5", "[1, 300]", R"({"width":1,"height":1})",
                                  R"({"rgba":[256,0,0,0],"width":1,"height":1})",
                                  R"({"rgba":[255,0,0,255],"width":-1,"height":1})"}) {
            std::string got = outcome("set_overlay_icon", std::string("{\"value\":") + value + "}");
            EXPECT_EQ(got.rfind(argument_error, 0), 0u) << value << " gave " << got;
        }
    });
}

TEST_F(WindowServiceTest, TheOverlayIsDrawnIntoTheWindowIconAndNullRestoresIt) {
    std::vector<platform::Image> with_overlay;
    on_loop([&] {
        ASSERT_EQ(outcome("set_overlay_icon", R"({"value":{"rgba":[255,0,0,255],"width":1,"height":1}})"), "null");
        with_overlay = window("main").icons;
        ASSERT_EQ(outcome("set_overlay_icon", R"({"value":null})"), "null");
    });
    ASSERT_EQ(with_overlay.size(), 1u);
    EXPECT_EQ(pixel(with_overlay[0], 3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(with_overlay[0], 1, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    ASSERT_EQ(window("main").icons.size(), 1u);
    EXPECT_EQ(window("main").icons[0].rgba, PLAIN_ICON.rgba);
    EXPECT_THAT(window("main").log, ElementsAre("show", "set_icons 4x4", "set_icons 4x4"));
}

TEST(DrawOverlay, FillsTheBottomRightQuarterKeepingProportionsAndBlending) {
    const platform::Image base = filled(8, 8, {0, 0, 0, 0});
    // A 2 by 1 overlay fits the 4 by 4 corner as 4 by 2, at its bottom.
    const platform::Image wide = filled(2, 1, {0, 255, 0, 255});
    platform::Image out = draw_overlay(base, wide);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool covered = x >= 4 && y >= 6;
            EXPECT_EQ(pixel(out, x, y), covered ? (std::array<uint8_t, 4>{0, 255, 0, 255})
                                                : (std::array<uint8_t, 4>{0, 0, 0, 0}))
                << x << "," << y;
        }
    }
    // Half-transparent white over opaque black gives opaque mid grey.
    out = draw_overlay(filled(2, 2, {0, 0, 0, 255}), filled(1, 1, {255, 255, 255, 128}));
    EXPECT_EQ(pixel(out, 1, 1), (std::array<uint8_t, 4>{128, 128, 128, 255}));
    EXPECT_EQ(pixel(out, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    // A large overlay is shrunk by averaging: a 4 by 4 checkerboard of red and blue becomes purple.
    platform::Image checker = filled(4, 4, {255, 0, 0, 255});
    for (uint32_t i = 0; i < 16; ++i) {
        if (((i % 4) + (i / 4)) % 2) checker.rgba[i * 4] = 0, checker.rgba[i * 4 + 2] = 255;
    }
    out = draw_overlay(filled(4, 4, {0, 0, 0, 255}), checker);
    EXPECT_EQ(pixel(out, 2, 2), (std::array<uint8_t, 4>{128, 0, 128, 255}));
    EXPECT_EQ(icons_with_overlay({filled(2, 2, {0, 0, 0, 255}), filled(6, 6, {0, 0, 0, 255})}, checker).size(), 2u);
}

}  // namespace
}  // namespace velko::shell
