// Window "main" as the desktop sees it: title, frame, size, minimum size and the fit into the
// work area.
#include "harness/e2e_fixture.h"

#include <thread>

namespace velko::e2e {
namespace {

using namespace std::chrono_literals;

class WindowTest : public E2eTest {
protected:
    // Starts the program on the "loaded" page and waits until the page has loaded, by which time
    // the set-up (creation, zoom and fit) is long over.
    void open_main_window(ScreenSize screen, WindowManager manager) {
        ASSERT_NO_FATAL_FAILURE(start_desktop(screen, manager));
        ASSERT_NO_FATAL_FAILURE(start_program_on("loaded.html", m_program, m_window));
    }

    std::optional<test::ChildProcess> m_program;
    std::optional<XWindow> m_window;
};

TEST_F(WindowTest, OpensTitledWithoutFrameAtItsInitialSizeUnderAWindowManager) {
    ASSERT_NO_FATAL_FAILURE(open_main_window({1920, 1080}, WindowManager::openbox));

    auto title = m_window->title();
    ASSERT_TRUE(title) << title.error().message;
    EXPECT_EQ(*title, "Velko Email");

    // Openbox draws no border or caption around a window that asks for no decorations.
    auto extents = m_window->cardinals("_NET_FRAME_EXTENTS");
    ASSERT_TRUE(extents) << extents.error().message;
    EXPECT_EQ(*extents, (std::vector<long>{0, 0, 0, 0}));

    // Motif hints: flags with the decorations bit (2) set, decorations 0.
    auto motif = m_window->cardinals("_MOTIF_WM_HINTS");
    ASSERT_TRUE(motif) << motif.error().message;
    ASSERT_GE(motif->size(), 3u);
    EXPECT_NE((*motif)[0] & 2, 0);
    EXPECT_EQ((*motif)[2], 0);

    auto geometry = m_window->geometry();
    ASSERT_TRUE(geometry) << geometry.error().message;
    EXPECT_EQ(geometry->width, 1372);
    EXPECT_EQ(geometry->height, 848);
}

TEST_F(WindowTest, CannotBeMadeSmallerThanItsMinimumSize) {
    ASSERT_NO_FATAL_FAILURE(open_main_window({1920, 1080}, WindowManager::openbox));

    auto hints = m_window->normal_hints();
    ASSERT_TRUE(hints) << hints.error().message;
    EXPECT_NE(hints->find("minimum size: 380 by 500"), std::string::npos) << *hints;

    // The window manager applies the minimum to a request for less.
    ASSERT_TRUE(m_window->resize(200, 200));
    WindowGeometry geometry = wait_for_place(
        *m_window, [](const WindowGeometry& now) { return now.width != 1372 || now.height != 848; }, 5s);
    EXPECT_EQ(geometry.width, 380);
    EXPECT_EQ(geometry.height, 500);
}

struct FitCase {
    const char* name;
    ScreenSize screen;
    WindowGeometry expected;
};

std::ostream& operator<<(std::ostream& out, const FitCase& fit) { return out << fit.name; }

class FitTest : public WindowTest, public ::testing::WithParamInterface<FitCase> {};

// No window manager: Xvfb would never shrink the window, so what is seen is the program's own
// fit. The work area is then the whole screen.
TEST_P(FitTest, ShrinksAnOversizedWindowToTheWorkAreaAndCentresIt) {
    const FitCase& fit = GetParam();
    ASSERT_NO_FATAL_FAILURE(open_main_window(fit.screen, WindowManager::none));
    auto geometry = m_window->geometry();
    ASSERT_TRUE(geometry) << geometry.error().message;
    EXPECT_EQ(geometry->width, fit.expected.width);
    EXPECT_EQ(geometry->height, fit.expected.height);
    EXPECT_EQ(geometry->x, fit.expected.x);
    EXPECT_EQ(geometry->y, fit.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitTest,
    ::testing::Values(
        // Fits: neither resized nor moved from where X put it.
        FitCase{"fits", {1920, 1080}, {0, 0, 1372, 848}},
        // Both too large: the work area's size, which leaves nothing to centre.
        FitCase{"both_too_large", {1280, 720}, {0, 0, 1280, 720}},
        // Only the height: the width is kept and the window centred across.
        FitCase{"only_height", {1920, 800}, {274, 0, 1372, 800}},
        // Only the width: the height is kept and the window centred down.
        FitCase{"only_width", {1200, 1080}, {0, 116, 1200, 848}}),
    [](const ::testing::TestParamInfo<FitCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace velko::e2e
