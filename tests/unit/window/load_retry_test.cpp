#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "embedded/window_scripts.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "window/load_retry.h"
#include "window/main_window.h"

namespace velko::window {
namespace {

using namespace std::chrono_literals;
using test::RecordingPlatform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* SIGN_IN_ADDRESS = "https://mail.example.com/signin";

TEST(RetryDelay, DoublesFromOneSecondAndStaysAtAMinute) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 32s}, {7, 60s}, {8, 60s}, {40, 60s}, {1000000, 60s},
    };
    for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures << " failures";
}

// Window "main" as the set-up makes it, on the recording platform. A test's steps run on the
// platform's loop, as the web view's and the desktop's reports do: the whole test is one run of it.
class LoadRetryTest : public ::testing::Test {
protected:
    static shell::ApplicationContext context() {
        shell::ApplicationContext made = test::minimal_context();
        made.config.program.sign_in_url = *parse_url(SIGN_IN_ADDRESS);
        return made;
    }

    // Runs `body` on the loop once the set-up has made window "main".
    void with_main_window(const std::function<void()>& body) {
        m_platform.config_dir = m_home.path();
        test::run_on_loop(m_platform, [&] {
            ASSERT_TRUE(setup_main_window(m_app.app, [](const shell::ApplicationHandle&) {}));
            m_window = m_platform.window("main");
            ASSERT_NE(m_window, nullptr);
            body();
        });
    }

    std::optional<std::string> fail(const std::string& address) {
        return m_window->window_spec.handlers.on_load_failed(address);
    }
    void finish(const std::string& address) {
        m_window->window_spec.handlers.on_page_load(platform::PageLoadStage::Finished, address);
    }
    void run_timer() { ASSERT_TRUE(m_platform.run_oldest_timer()); }
    void network(bool available) { m_platform.network_handler(available); }
    std::vector<std::chrono::milliseconds> delays() const {
        std::vector<std::chrono::milliseconds> pending;
        for (const auto& timer : m_platform.timers) pending.push_back(timer.delay);
        return pending;
    }

    test::TempFolder m_home;
    RecordingPlatform m_platform;
    test::TestApp m_app = test::make_test_app(m_platform, context());
    test::RecordedWindow* m_window = nullptr;
};

TEST_F(LoadRetryTest, AFailedPageOfTheServiceIsReplacedAndLoadedAgainLaterAndLater) {
    with_main_window([&] {
        const std::string inbox = "https://mail.example.com/inbox?x=1";
        EXPECT_EQ(fail(SIGN_IN_ADDRESS), std::string(scripts::UNREACHABLE_HTML));
        EXPECT_THAT(delays(), ElementsAre(1s));
        EXPECT_THAT(m_window->loads, IsEmpty());
        for (auto next : {2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
            run_timer();
            EXPECT_EQ(m_window->loads.back(), SIGN_IN_ADDRESS);
            ASSERT_TRUE(fail(SIGN_IN_ADDRESS));
            EXPECT_THAT(delays(), ElementsAre(next));
        }
        EXPECT_EQ(m_window->loads.size(), 7u);

        // A page that loads ends the retries: the timer still pending loads nothing, and the next
        // failure (of any page of the service) waits one second again.
        finish(SIGN_IN_ADDRESS);
        run_timer();
        EXPECT_EQ(m_window->loads.size(), 7u);
        ASSERT_TRUE(fail(inbox));
        EXPECT_THAT(delays(), ElementsAre(1s));
        run_timer();
        EXPECT_EQ(m_window->loads.back(), inbox);
    });
}

TEST_F(LoadRetryTest, TheNetworkComingBackLoadsThePageAtOnceAndOnlyOnce) {
    with_main_window([&] {
        // No failure: the network's reports load nothing.
        network(true);
        EXPECT_THAT(m_window->loads, IsEmpty());

        ASSERT_TRUE(fail(SIGN_IN_ADDRESS));
        network(false);
        EXPECT_THAT(m_window->loads, IsEmpty());
        network(true);
        EXPECT_THAT(m_window->loads, ElementsAre(SIGN_IN_ADDRESS));
        // The timer set for that failure has nothing left to do, and neither has a second report
        // while that load is under way.
        network(true);
        run_timer();
        EXPECT_THAT(m_window->loads, ElementsAre(SIGN_IN_ADDRESS));
    });
}

TEST_F(LoadRetryTest, AFailedAddressElsewhereKeepsTheEnginesPageAndIsNotTriedAgain) {
    with_main_window([&] {
        for (const char* address : {"https://elsewhere.example/signin", "http://mail.example.com/signin",
                                    "https://mail.example.com:8443/signin"}) {
            SCOPED_TRACE(address);
            EXPECT_FALSE(fail(address));
        }
        EXPECT_THAT(delays(), IsEmpty());
        network(true);
        EXPECT_THAT(m_window->loads, IsEmpty());
    });
}

}  // namespace
}  // namespace velko::window
