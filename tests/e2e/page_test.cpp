// What the page in window "main" sees: the version marker before its own first script, and the
// zoom level restored from "zoom-1"; and what the user sees of the page's context menu.
#include "harness/e2e_fixture.h"

#include <optional>

namespace velko::e2e {
namespace {

class PageTest : public E2eTest {};

TEST_F(PageTest, VersionMarkerIsThereBeforeThePagesFirstScript) {
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::none));
    m_service.serve_as_sign_in_page("version.html");
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    auto report = next_report();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->value("type", "?"), "string");
    EXPECT_EQ(report->value("velkoDesktop", "?"), "0.1.28") << report->dump();
}

TEST_F(PageTest, TheContextMenuOfThePageIsDrawnOnTheScreen) {
    const std::string program_class = "velko-email";
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::openbox));
    std::optional<test::ChildProcess> program;
    std::optional<XWindow> window;
    ASSERT_NO_FATAL_FAILURE(start_program_on("loaded.html", program, window));
    std::vector<std::string> known = XWindow::ids_by_class(program_class, session_env());
    ASSERT_FALSE(known.empty());

    // A right click on the page's text opens the web view's menu, a window of its own.
    ASSERT_TRUE(window->press_at(300, 200, 3));
    ASSERT_TRUE(window->release(3));
    auto menu = XWindow::find_new_by_class(program_class, known, session_env(), WINDOW_LIMIT);
    ASSERT_TRUE(menu) << menu.error().message;
    auto drawn = wait_until_drawn(*menu);
    EXPECT_TRUE(drawn) << drawn.error().message;
}

struct ZoomCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no "zoom-1" at all
    double expected;
};

std::ostream& operator<<(std::ostream& out, const ZoomCase& zoom) { return out << zoom.name; }

class ZoomTest : public E2eTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomTest, ShowsThePageAtTheSavedLevel) {
    const ZoomCase& zoom = GetParam();
    if (zoom.file) write_zoom_file(*zoom.file);
    ASSERT_NO_FATAL_FAILURE(start_desktop({1920, 1080}, WindowManager::none));
    m_service.serve_as_sign_in_page("zoom.html");
    auto program = launch_program();
    ASSERT_TRUE(program) << program.error().message;
    auto report = next_report();
    ASSERT_TRUE(report) << report.error().message;

    // The viewport in CSS pixels is the window's width over the zoom factor, rounded down.
    double outer = (*report)["outerWidth"].get<double>();
    double inner = (*report)["innerWidth"].get<double>();
    ASSERT_GT(inner, 0);
    EXPECT_NEAR(outer / inner, zoom.expected, 0.01 * zoom.expected) << "innerWidth " << inner;
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    ZoomFile, ZoomTest,
    ::testing::Values(ZoomCase{"one_and_a_half", "1.5", 1.5},
                      ZoomCase{"blanks_before", "  1.5", 1.5},
                      ZoomCase{"line_end_after", "1.5\n", 1.5},
                      ZoomCase{"blanks_and_line_end", " \t1.5 \r\n", 1.5},
                      ZoomCase{"three_is_not_clamped", "3", 3.0},
                      ZoomCase{"not_a_number", "abc", 1.0},
                      ZoomCase{"empty", "", 1.0},
                      ZoomCase{"invalid_utf8", "1.5\xc3"s, 1.0},
                      ZoomCase{"missing", std::nullopt, 1.0}),
    [](const ::testing::TestParamInfo<ZoomCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace velko::e2e
