#include <gtk/gtk.h>

#include "unit/platform/page_server.h"

namespace velko::test {
namespace {

using platform::NavigationVerdict;
using platform::NewWindowVerdict;
using platform::PageLoadStage;

// The page reports, from its first script, what the program's page scripts left for it; its
// frame reports whether the scripts ran there too, then navigates itself once.
const std::map<std::string, std::string> pages = {
    {"/page",
     "<!doctype html><html><head><script>"
     "fetch('/report?order=' + (window.__order || []).join(','));"
     "</script></head><body><iframe src='/frame'></iframe></body></html>"},
    {"/frame",
     "<!doctype html><script>"
     "if (location.search === '') {"
     "  fetch('/report?frame_sees=' + typeof window.__order).then(() => {"
     "    location.href = '/frame?second'; });"
     "} else { fetch('/report?frame=second'); }"
     "</script>"},
    {"/denied", "<!doctype html><p>denied"},
    {"/popup", "<!doctype html><script>fetch('/report?popup=loaded')</script>"},
};

class GtkWebViewTest : public DesktopTest {
protected:
    platform::WindowSpec page_window() { return page_window(server); }
    platform::WindowSpec page_window(PageServer& on) {
        auto window_spec = window_on(on.url("/page"));
        window_spec.extra_ca_file = HttpsServer::ca_file();
        return window_spec;
    }

    std::unique_ptr<platform::NativeWindow> open(platform::WindowSpec window_spec) {
        auto made = platform->create_window(std::move(window_spec));
        EXPECT_TRUE(made.ok()) << made.error().message;
        if (!made.ok()) return nullptr;
        made.value()->show();
        return std::move(made.value());
    }

    bool wait_for_report(const std::string& report) { return wait_for_report(server, report); }
    bool wait_for_report(PageServer& on, const std::string& report) {
        return pump_until([&] { return on.reports.contains(report); });
    }

    PageServer server{pages};
};

TEST_F(GtkWebViewTest, PageScriptsRunFirstInTheTopFrameInOrderAndLoadsAreReported) {
    std::vector<std::pair<PageLoadStage, std::string>> loads;
    auto window_spec = page_window();
    window_spec.page_scripts = {"window.__order = ['first'];", "window.__order.push('second');"};
    window_spec.handlers.on_page_load = [&](PageLoadStage stage, const std::string& url) {
        loads.emplace_back(stage, url);
    };
    auto window = open(std::move(window_spec));
    ASSERT_TRUE(window);

    ASSERT_TRUE(wait_for_report("order=first,second"));
    ASSERT_TRUE(wait_for_report("frame_sees=undefined"));
    auto finished = std::make_pair(PageLoadStage::Finished, server.url("/page"));
    ASSERT_TRUE(pump_until([&] { return !loads.empty() && loads.back() == finished; }));
    EXPECT_EQ(loads.front().first, PageLoadStage::Started);
}

TEST_F(GtkWebViewTest, NavigationHandlerSeesOnlyTheMainFrameAndDenyKeepsThePage) {
    std::vector<std::string> asked;
    auto window_spec = page_window();
    window_spec.handlers.on_navigation = [&](const std::string& url) {
        asked.push_back(url);
        bool refused = url.rfind("velko:", 0) == 0 || url.find("/denied") != std::string::npos;
        return refused ? NavigationVerdict::Deny : NavigationVerdict::Allow;
    };
    int finished_loads = 0;
    window_spec.handlers.on_page_load = [&](PageLoadStage stage, const std::string& url) {
        if (stage == PageLoadStage::Finished && url == server.url("/page")) ++finished_loads;
    };
    auto window = open(std::move(window_spec));
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_report("frame=second"));
    // The engine loads the page again once the test's certificate is allowed, and that is a
    // navigation of its own; the frame's loads and its own navigation are never asked about.
    EXPECT_FALSE(asked.empty());
    for (const std::string& url : asked) EXPECT_EQ(url, server.url("/page"));
    ASSERT_TRUE(pump_until([&] { return finished_loads == 1; }));

    struct Case {
        std::string target;
        std::string seen;
    };
    const Case cases[] = {
        {"/denied", server.url("/denied")},
        {"velko:zoom-in", "velko:zoom-in"},
    };
    for (const Case& c : cases) {
        asked.clear();
        window->evaluate_script("location.href = '" + c.target + "';");
        ASSERT_TRUE(pump_until([&] { return !asked.empty(); })) << c.target;
        EXPECT_EQ(asked, std::vector<std::string>{c.seen});
        // A fetch that the page starts while the refused navigation is still winding down may be
        // stopped with it, so the page is asked until one gets through.
        bool reported = false;
        for (int attempt = 0; attempt < 5 && !reported; ++attempt) {
            window->evaluate_script("fetch('/report?after=' + encodeURIComponent('" + c.target +
                                    "') + '&still=' + location.pathname);");
            reported = pump_until([&] { return server.reports.contains("after=" + c.target); },
                                  5);
        }
        ASSERT_TRUE(reported) << c.target;
        EXPECT_TRUE(server.reports.contains("still=/page")) << c.target;
        EXPECT_EQ(window->url(), server.url("/page")) << c.target;
    }
    // A refused navigation is no page load: only the first load of the page was reported as
    // finished, although the engine ends each refused load with a finish of its own.
    EXPECT_EQ(finished_loads, 1);
}

TEST_F(GtkWebViewTest, NewWindowRequestsGoToTheHandlerWhichOpensOrRefusesThePopUp) {
    for (NewWindowVerdict verdict : {NewWindowVerdict::Deny, NewWindowVerdict::Allow}) {
        PageServer own{pages};
        std::vector<std::string> asked;
        auto window_spec = page_window(own);
        window_spec.handlers.on_new_window = [&](const std::string& url) {
            asked.push_back(url);
            return verdict;
        };
        auto window = open(std::move(window_spec));
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_report(own, "frame=second"));
        GList* before = gtk_window_list_toplevels();
        guint windows_before = g_list_length(before);
        g_list_free(before);

        window->evaluate_script("window.open('/popup');");
        ASSERT_TRUE(pump_until([&] { return !asked.empty(); }));
        EXPECT_EQ(asked, std::vector<std::string>{own.url("/popup")});
        if (verdict == NewWindowVerdict::Allow) {
            ASSERT_TRUE(wait_for_report(own, "popup=loaded"));
        } else {
            window->evaluate_script("fetch('/report?after=open');");
            ASSERT_TRUE(wait_for_report(own, "after=open"));
            EXPECT_FALSE(own.requested.contains("/popup"));
        }
        GList* after = gtk_window_list_toplevels();
        guint windows_after = g_list_length(after);
        g_list_free(after);
        EXPECT_EQ(windows_after, windows_before + (verdict == NewWindowVerdict::Allow ? 1 : 0));
    }
}

}  // namespace
}  // namespace velko::test
