/*
 * Tests the window-state keeper at three levels: the corner rule that decides whether a saved
 * rectangle still touches a monitor, the record_resize and record_move rules that fold window
 * events into a SavedWindowState, and the WindowStateKeeper service running on a
 * RecordingPlatform. The fixture stands in for successive starts of the program. Each next_run
 * drops the previous program and platform but keeps the temporary home folder, so a file written
 * by one run, or by write_records, is what the next run reads. Restores are checked through the
 * recorded window's log up to its "show" entry. Saves are compared with the exact text that
 * write_window_states produces.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "services/window_state_keeper.h"
#include "services/window_state_rules.h"
#include "shell/window.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

namespace velko::services {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;
using platform::WindowEvent;
using platform::WindowEventKind;
using test::RecordedWindow;
using test::RecordingPlatform;
using ::testing::ElementsAre;

// The keeper in these tests keeps all three properties. The rule tests pass narrower masks where
// they check that properties which are not kept are skipped.
constexpr uint32_t KEPT = KEEP_SIZE | KEEP_POSITION | KEEP_MAXIMIZED;

// ---- the corner rule ----

struct CornerCase {
    const char* name;
    SavedWindowState state;
    PhysicalRect monitor;
    bool meets;
};

// Builds a record with only a size and a position; prev_x, prev_y and the flags keep their
// defaults.
SavedWindowState rect(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return SavedWindowState{.width = width, .height = height, .x = x, .y = y};
}

// A window meets a monitor when at least one of its four corners lies inside it. A corner on the
// monitor's left or top edge counts, but one on its right or bottom edge does not. Example:
// rect(-10, -10, 10, 10) has its bottom-right corner at (0, 0), which is on the screen, so it
// meets. rect(-11, -11, 10, 10) puts that corner at (-1, -1), so it does not.
TEST(WindowMeetsMonitor, TakesAnyCornerInsideWithTheRightAndBottomEdgesOutside) {
    const PhysicalRect screen{{0, 0}, {1920, 1080}};
    const PhysicalRect left_of_origin{{-1280, -100}, {1280, 1024}};
    // In the wrap case, the right edge 2147483647 + 2147483650 = 4294967297 would come out as 1 in
    // 32 bits and land on the screen, yet the expected answer is false. In the case of corners
    // around a monitor, (-10, -10), (1930, -10), (-10, 1090) and (1930, 1090) all lie outside, so
    // the rectangle misses even though it covers the monitor.
    const CornerCase cases[] = {
        {"all inside", rect(100, 100, 800, 600), screen, true},
        {"only the top-left", rect(1800, 1000, 800, 600), screen, true},
        {"only the top-right", rect(-700, 1000, 800, 600), screen, true},
        {"only the bottom-left", rect(1800, -500, 800, 600), screen, true},
        {"only the bottom-right", rect(-700, -500, 800, 600), screen, true},
        {"the top-left on the left and top edges", rect(0, 0, 10, 10), screen, true},
        {"the top-left on the right edge", rect(1920, 0, 10, 10), screen, false},
        {"the top-left on the bottom edge", rect(0, 1080, 10, 10), screen, false},
        {"the bottom-right one short of the left and top edges", rect(-11, -11, 10, 10), screen, false},
        {"the bottom-right on the left and top edges", rect(-10, -10, 10, 10), screen, true},
        {"corners around a monitor inside the rectangle", rect(-10, -10, 1940, 1100), screen, false},
        {"a monitor at negative coordinates", rect(-300, 500, 200, 200), left_of_origin, true},
        {"just right of a monitor at negative coordinates", rect(0, 500, 200, 200), left_of_origin, false},
        {"no size, inside", rect(5, 5, 0, 0), screen, true},
        {"sizes beyond 32-bit sums", rect(2147483647, 2147483647, 4294967295u, 4294967295u), screen, false},
        {"a sum that would wrap onto the monitor", rect(2147483647, 0, 2147483650u, 10), screen, false},
    };
    for (const CornerCase& c : cases) {
        EXPECT_EQ(window_meets_monitor(c.state, c.monitor), c.meets) << c.name;
    }
}

// ---- the listener's rules ----

struct EventRule {
    const char* name;
    WindowEventKind kind;
    bool minimized;
    bool maximized;
    SavedWindowState expected;
};

// A resize is recorded only while the window is neither minimised nor maximised. A move is
// recorded unless the window is minimised, and the old x and y then shift into prev_x and prev_y.
// Example: a window at (10, 20) moved to (300, -40) ends with prev (10, 20).
TEST(WindowStateRules, RecordResizesOfANormalWindowAndMovesOfAnyButAMinimisedOne) {
    const SavedWindowState before{.width = 800, .height = 600, .x = 10, .y = 20, .prev_x = 1, .prev_y = 2};
    SavedWindowState resized = before;
    resized.width = 1000;
    resized.height = 700;
    SavedWindowState moved = before;
    moved.prev_x = 10;
    moved.prev_y = 20;
    moved.x = 300;
    moved.y = -40;
    const EventRule cases[] = {
        {"resized", WindowEventKind::Resized, false, false, resized},
        {"resized while minimised", WindowEventKind::Resized, true, false, before},
        {"resized while maximised", WindowEventKind::Resized, false, true, before},
        {"moved", WindowEventKind::Moved, false, false, moved},
        {"moved while maximised", WindowEventKind::Moved, false, true, moved},
        {"moved while minimised", WindowEventKind::Moved, true, false, before},
    };
    for (const EventRule& c : cases) {
        SavedWindowState state = before;
        // Every resize reports 1000x700 and every move reports (300, -40), which are the values
        // the resized and moved expectations were built with.
        if (c.kind == WindowEventKind::Resized) {
            record_resize(state, {1000, 700}, c.minimized, c.maximized, KEPT);
        } else {
            record_move(state, {300, -40}, c.minimized, KEPT);
        }
        EXPECT_EQ(state, c.expected) << c.name;
    }
    // Reported again where it already is: no move, so the earlier position stays.
    SavedWindowState state = moved;
    // If the record were overwritten here, prev would become (300, -40); it must stay (10, 20).
    record_move(state, {300, -40}, false, KEPT);
    EXPECT_EQ(state, moved);
    // Properties that are not kept are not recorded.
    state = before;
    // Only KEEP_POSITION is set, so the resize is dropped; the move below has only KEEP_SIZE, so
    // it is dropped too.
    record_resize(state, {1000, 700}, false, false, KEEP_POSITION);
    record_move(state, {300, -40}, false, KEEP_SIZE);
    EXPECT_EQ(state, before);
}

// ---- the keeper on the recording platform ----

std::string record_text(const SavedWindowState& s) {
    // The record between "{\n  \"x\": " and the table's closing "\n}".
    std::string table = write_window_states({{"x", s}});
    // The opening "{\n  \"x\": " is 9 characters and the closing is 2, so the slice starts at 9
    // and is size - 11 characters long.
    return table.substr(9, table.size() - 11);
}

// Members are destroyed in reverse order, so the keeper pointer and program go before platform,
// and the home folder goes last.
class KeeperTest : public ::testing::Test {
protected:
    // Every test starts from a fresh platform whose configuration folder is the shared home
    // folder.
    KeeperTest() { next_run(); }

    // A platform of its own for each start of the program, sharing the user's folders.
    void next_run() {
        // The old program is released before the platform it was built on is replaced. The keeper
        // pointer is cleared because it pointed into that program.
        program.reset();
        keeper = nullptr;
        platform = std::make_unique<RecordingPlatform>();
        platform->config_dir = home.path();
    }

    std::string file_path() const { return home.path() + "/email.velko.desktop/.window-state.json"; }

    void write_file(const std::string& text) {
        std::filesystem::create_directories(home.path() + "/email.velko.desktop");
        test::write_file(file_path(), text);
    }
    void write_records(const WindowStates& states) { write_file(write_window_states(states)); }

    std::string read_file() const { return test::read_file(file_path()); }

    // Starts a keeper, which reads the file, then, on the loop, creates window "main" at
    // 1372 by 848 and runs `body`. The program, and so its keeper, stays until the next run.
    void run(const std::function<void(const shell::ApplicationHandle&)>& body = {}) {
        // The service vector, and then the app, own the keeper; the fixture keeps only a raw
        // pointer for inspecting records.
        auto owned = std::make_unique<WindowStateKeeper>(WindowStateOptions{.kept_properties = KEPT});
        keeper = owned.get();
        std::vector<std::unique_ptr<shell::Service>> services;
        services.push_back(std::move(owned));
        program = test::make_test_app(*platform, test::minimal_context(), std::move(services));
        const shell::ApplicationHandle& app = program->app;
        test::run_on_loop(*platform, [&] {
            shell::WindowDescription d =
                shell::new_window_description(app, "main", *parse_url("https://mail.example.com/signin"));
            shell::set_initial_size(d, {1372, 848});
            // The restore happens as the window is created, so by the time body runs, the log
            // already holds the steps taken before "show".
            ASSERT_TRUE(shell::create_window(std::move(d)));
            if (body) body(app);
        });
    }

    RecordedWindow& main_window() { return *platform->window("main"); }
    // What was done to window "main" before it was shown; a window that was never shown gives
    // its whole log.
    std::vector<std::string> before_show() {
        const std::vector<std::string>& log = main_window().log;
        // When there is no "show", find returns end, so the slice is the whole log.
        return {log.begin(), std::find(log.begin(), log.end(), "show")};
    }
    // at throws when the keeper holds no record for "main".
    SavedWindowState main_record() { return keeper->records().at("main"); }

    test::TempFolder home{"velko-keeper-test"};
    std::unique_ptr<RecordingPlatform> platform;
    std::optional<test::TestApp> program;
    WindowStateKeeper* keeper = nullptr;
};

// With no file there are no restore steps. The exit writes the created size with a zero position
// and every other field left at its default.
TEST_F(KeeperTest, WithoutAFileRecordsTheNewWindowAndWritesItAtExit) {
    run([&](const shell::ApplicationHandle& app) { keeper->on_exit(app); });
    EXPECT_THAT(before_show(), ElementsAre());
    const SavedWindowState expected{.width = 1372, .height = 848};
    EXPECT_EQ(read_file(), write_window_states({{"main", expected}}));
}

// A save killed between writing its new file and renaming it leaves the file beside the
// window-state file; the next start removes it, and keeps those of saves still under way.
TEST_F(KeeperTest, TheStartRemovesTheNewFilesThatEndedProcessesLeftBesideTheFile) {
    const pid_t ended = test::ended_process_id();
    ASSERT_GT(ended, 0);
    write_records({{"main", SavedWindowState{.width = 900, .height = 700}}});
    const std::string gone = file_path() + ".tmp-" + std::to_string(ended) + "-3";
    const std::string running = file_path() + ".tmp-" + std::to_string(::getppid()) + "-0";
    test::write_file(gone, "{");
    test::write_file(running, "{");
    // The cleanup does not stop the real file from being read, as the width of 900 shows.
    run();
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_EQ(main_record().width, 900u);
}

// Three texts are tried: a record equal to a default SavedWindowState, truncated JSON, and a JSON
// array instead of an object. Each gives no restore steps and a record taken from the new window's
// 1372x848.
TEST_F(KeeperTest, ADefaultRecordCountsAsNoneAndADamagedFileAsNoFile) {
    for (const std::string& text : {write_window_states({{"main", SavedWindowState{}}}),
                                    std::string("{\"main\": {\"width\": 10"), std::string("[]")}) {
        write_file(text);
        next_run();
        run();
        EXPECT_THAT(before_show(), ElementsAre()) << text;
        EXPECT_EQ(main_record(), (SavedWindowState{.width = 1372, .height = 848})) << text;
    }
}

// A normal window is restored in the order position, then inner size, and its prev_x and prev_y
// (7, 8) go unused. A maximised one is placed at prev_x, prev_y instead of x, y, and is then
// maximised.
TEST_F(KeeperTest, RestoresPositionSizeAndMaximisedStateBeforeTheWindowIsShown) {
    write_records({{"main", SavedWindowState{.width = 900, .height = 700, .x = 40, .y = 30,
                                             .prev_x = 7, .prev_y = 8}}});
    run();
    EXPECT_THAT(before_show(), ElementsAre("set_outer_position 40,30", "set_inner_size 900x700"));

    write_records({{"main", SavedWindowState{.width = 900, .height = 700, .x = 0, .y = 0,
                                             .prev_x = 300, .prev_y = 200, .maximized = true}}});
    next_run();
    run();
    // A maximised window goes where it was before it was maximised, so that un-maximising
    // brings it back there.
    EXPECT_THAT(before_show(),
                ElementsAre("set_outer_position 300,200", "set_inner_size 900x700", "maximize"));
}

// The monitors span x from 0 to 3200, and every corner of the rectangle at x 3300 lies beyond
// that. The size and maximize steps still run, but set_outer_position is skipped.
TEST_F(KeeperTest, ARectangleOffEveryMonitorKeepsSizeAndMaximisedStateButNotItsPlace) {
    platform->set_monitors({test::full_hd_monitor(),
                           Monitor{.name = "right", .geometry = {{1920, 0}, {1280, 1024}},
                                   .work_area = {{1920, 0}, {1280, 1024}}}});
    write_records({{"main", SavedWindowState{.width = 600, .height = 400, .x = 3300, .y = 50,
                                             .prev_x = 3300, .prev_y = 50, .maximized = true}}});
    run();
    EXPECT_THAT(before_show(), ElementsAre("set_inner_size 600x400", "maximize"));

    // Only the bottom-right corner, on the second monitor, is enough.
    next_run();
    // Of the corners (-200, 100), (600, 100), (-200, 600) and (600, 600), only (600, 600) falls on
    // the lower-left monitor, which covers x 0 to 1280 and y 400 to 1424.
    platform->set_monitors({Monitor{.name = "upper right", .geometry = {{1280, 0}, {1280, 1024}}},
                           Monitor{.name = "lower left", .geometry = {{0, 400}, {1280, 1024}}}});
    write_records({{"main", SavedWindowState{.width = 800, .height = 500, .x = -200, .y = 100}}});
    run();
    EXPECT_THAT(before_show(), ElementsAre("set_outer_position -200,100", "set_inner_size 800x500"));
}

// The steps run in order, and a refused step ends the restore with nothing after it. A refused
// first step leaves the record as it was read.
TEST_F(KeeperTest, AFailingStepEndsTheRestoreThere) {
    const SavedWindowState saved{.width = 900, .height = 700, .x = 40, .y = 30, .maximized = true};
    write_records({{"main", saved}});
    platform->window_faults.set_outer_position = true;
    run();
    EXPECT_THAT(before_show(), ElementsAre());
    EXPECT_EQ(main_record(), saved);

    next_run();
    platform->window_faults = {.set_inner_size = true};
    run();
    // The file still says maximized, with prev left at its default, so the position step goes to
    // (0, 0). It succeeds, and then the refused resize stops the restore before maximize.
    EXPECT_THAT(before_show(), ElementsAre("set_outer_position 0,0"));

    // A size no window can have fails like a refused resize.
    next_run();
    write_records({{"main", SavedWindowState{.width = 3000000000u, .height = 700, .maximized = true}}});
    run();
    EXPECT_THAT(before_show(), ElementsAre("set_outer_position 0,0"));
}

TEST_F(KeeperTest, MovesAndResizesReportedDuringTheRestoreAreNotRecorded) {
    const SavedWindowState saved{.width = 900, .height = 700, .x = 0, .y = 0, .prev_x = 300, .prev_y = 200,
                                 .maximized = true};
    write_records({{"main", saved}});
    platform->set_monitors({test::full_hd_monitor()});
    // The recording window reports its moves and resizes synchronously, inside the restore.
    platform->windows_report_changes = true;
    // Nothing in the record changes, neither x and y (0, 0) nor prev (300, 200), although the
    // window reported a move and a resize.
    run();
    ASSERT_THAT(before_show(),
                ElementsAre("set_outer_position 300,200", "set_inner_size 900x700", "maximize"));
    // Without the restoring lock the move to (300, 200) would have become x and y.
    EXPECT_EQ(main_record(), saved);
}

// The move from (40, 30) to (100, 50) shifts (40, 30) into prev, and the resize stores 1000x750.
// Once the window is maximised, the move to (0, 0) still shifts (100, 50) into prev, but the
// 1920x1040 resize is ignored. The close request then sets maximized and destroys the window.
TEST_F(KeeperTest, FollowsTheWindowsEventsAndRefreshesAtTheCloseRequest) {
    write_records({{"main", SavedWindowState{.width = 900, .height = 700, .x = 40, .y = 30}}});
    run([&](const shell::ApplicationHandle&) {
        platform->report("main", {.kind = WindowEventKind::Moved, .position = {100, 50}});
        platform->report("main", {.kind = WindowEventKind::Resized, .size = {1000, 750}});
        EXPECT_EQ(main_record(), (SavedWindowState{.width = 1000, .height = 750, .x = 100, .y = 50,
                                                   .prev_x = 40, .prev_y = 30}));
        // Maximised: the move is kept, the size is not.
        main_window().maximized = true;
        platform->report("main", {.kind = WindowEventKind::Moved, .position = {0, 0}});
        platform->report("main", {.kind = WindowEventKind::Resized, .size = {1920, 1040}});
        main_window().inner = {1920, 1040};
        main_window().position = {0, 0};
        platform->request_close("main");
    });
    // Closed while maximised: the size is the one before, the position before the latest move
    // is where it was then.
    EXPECT_EQ(main_record(), (SavedWindowState{.width = 1000, .height = 750, .x = 0, .y = 0,
                                               .prev_x = 100, .prev_y = 50, .maximized = true}));
    EXPECT_TRUE(main_window().destroyed);
}

struct CloseCase {
    const char* name;
    PhysicalSize inner;
    PhysicalPosition position;
    bool minimized;
    bool maximized;
    SavedWindowState expected;
};

// The close refresh takes the inner size and position of a normal window but never touches prev_x
// and prev_y. A zero width keeps the saved size but still takes the position. A minimised window
// changes nothing, and a maximised one only sets maximized.
TEST_F(KeeperTest, TheCloseRefreshTakesANormalWindowsSizeAndPlaceButNeverAZeroSize) {
    const SavedWindowState saved{.width = 640, .height = 480, .x = 9, .y = 9, .prev_x = 1, .prev_y = 2};
    const CloseCase cases[] = {
        {"normal", {700, 500}, {-20, 15}, false, false,
         {.width = 700, .height = 500, .x = -20, .y = 15, .prev_x = 1, .prev_y = 2}},
        {"no width", {0, 500}, {30, 30}, false, false,
         {.width = 640, .height = 480, .x = 30, .y = 30, .prev_x = 1, .prev_y = 2}},
        // Neither a minimised nor a maximised window's size and place are its normal ones.
        {"minimised", {100, 100}, {-32000, -32000}, true, false, saved},
        {"maximised", {1920, 1040}, {0, 0}, false, true,
         {.width = 640, .height = 480, .x = 9, .y = 9, .prev_x = 1, .prev_y = 2, .maximized = true}},
    };
    for (const CloseCase& c : cases) {
        write_records({{"main", saved}});
        next_run();
        run([&](const shell::ApplicationHandle&) {
            main_window().inner = c.inner;
            main_window().position = c.position;
            main_window().minimized = c.minimized;
            main_window().maximized = c.maximized;
            platform->request_close("main");
        });
        EXPECT_EQ(main_record(), c.expected) << c.name;
    }
}

// The record under "settings" is kept as read, and the unknown "zoom" member placed just after
// main's opening brace is dropped. The save also refreshes main's position from the live window,
// giving (60, 70).
TEST_F(KeeperTest, TheSaveKeepsRecordsOfOtherLabelsAndDropsUnknownMembers) {
    const SavedWindowState other{.width = 1, .height = 2, .x = -3, .y = -4, .prev_x = 5, .prev_y = 6,
                                 .maximized = true, .visible = false, .decorated = false, .fullscreen = true};
    std::string main_text = record_text(SavedWindowState{.width = 900, .height = 700, .x = 40, .y = 30});
    main_text.insert(1, "\n    \"zoom\": 2,");
    write_file("{\"settings\": " + record_text(other) + ",\n\"main\": " + main_text + "}");
    run([&](const shell::ApplicationHandle& app) {
        main_window().position = {60, 70};
        ASSERT_TRUE(keeper->save(app));
    });
    EXPECT_EQ(read_file(), write_window_states({{"main", SavedWindowState{.width = 900, .height = 700,
                                                                          .x = 60, .y = 70}},
                                                {"settings", other}}));
}

// The damaged file is overwritten. After the close request the window is gone, so setting its size
// to 1x1 no longer reaches the record that the exit writes.
TEST_F(KeeperTest, TheExitWritesTheRecordAsTheClosedWindowLeftItAndReplacesADamagedFile) {
    write_file("{\"main\": {\"width\": 12");
    run([&](const shell::ApplicationHandle& app) {
        main_window().inner = {700, 500};
        main_window().position = {11, 12};
        platform->request_close("main");
        // Gone: its record stays as the close request left it.
        main_window().inner = {1, 1};
        keeper->on_exit(app);
    });
    EXPECT_EQ(read_file(), write_window_states({{"main", SavedWindowState{.width = 700, .height = 500,
                                                                          .x = 11, .y = 12}}}));
}

// Without a configuration folder, save returns false and no file appears.
TEST_F(KeeperTest, NothingIsWrittenWithoutAConfigurationFolder) {
    platform->config_dir.reset();
    run([&](const shell::ApplicationHandle& app) { EXPECT_FALSE(keeper->save(app)); });
    EXPECT_FALSE(std::filesystem::exists(file_path()));
}

}  // namespace
}  // namespace velko::services
