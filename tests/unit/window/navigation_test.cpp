#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "services/link_opener.h"
#include "support/temp_folder.h"
#include "support/test_app.h"
#include "unit/update_flow/update_app.h"
#include "window/navigation.h"
#include "window/zoom_level.h"

namespace velko::window {
namespace {

using platform::NewWindowVerdict;

// The product's hosts, whatever a local configuration builds in: VELKO_PRODUCT_* name them,
// the embedded players' entries separated by ',' (a ';' cannot pass through the compiler's
// command line).
std::vector<shell::EmbedHost> product_embed_hosts() {
    std::string list = VELKO_PRODUCT_EMBED_HOSTS;
    std::replace(list.begin(), list.end(), ',', ';');
    return shell::parse_embed_hosts(list);
}

shell::ApplicationContext product_context() {
    shell::ApplicationContext context = test::minimal_context();
    context.config.program.sign_in_url = *parse_url("https://mail.velko.example/signin");
    // The shell's own pages are at the sign-in page's origin, as the program configures them.
    context.config.frontend_url = context.config.program.sign_in_url;
    context.config.program.embed_hosts = product_embed_hosts();
    context.config.program.authorize_popup_host = VELKO_PRODUCT_AUTHORIZE_POPUP_HOST;
    return context;
}

// The program with the product's hosts, the zoom level at 1.5 and the link opener, on the
// recording platform, with a configuration folder of its own.
class Decisions : public ::testing::Test {
protected:
    Decisions() {
        platform.config_dir = m_folder.path();
        app.app.register_state<ZoomLevel>(1.5);
        app.app.register_state<services::LinkOpener>(platform);
    }
    double zoom() { return *app.app.get_state<ZoomLevel>().level.lock(); }

    // The addresses in the tables name the configured hosts by their place: {service},
    // {embed1} to {embed6} and {popup}.
    std::string address(std::string text) {
        auto put = [&text](const std::string& name, const std::string& value) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
        };
        put("{service}", service_host(app.app));
        put("{popup}", app.app.context().config.program.authorize_popup_host);
        const std::vector<shell::EmbedHost>& hosts = app.app.context().config.program.embed_hosts;
        for (std::size_t i = 0; i < hosts.size(); ++i) put("{embed" + std::to_string(i + 1) + "}", hosts[i].host);
        return text;
    }

    test::TempFolder m_folder{"velko-navigation-test"};
    test::RecordingPlatform platform;
    test::TestApp app = test::make_test_app(platform, product_context());
};

struct NavigationCase {
    const char* address;
    bool loads;
    bool opened_outside;
    double zoom_after = 1.5;
};

TEST_F(Decisions, NavigationRulesInTheirOrder) {
    const NavigationCase cases[] = {
        // Private addresses: carried out, never loaded.
        {"velko:zoom-in", false, false, 1.6},
        {"velko:zoom-out", false, false, 1.4},
        {"velko:zoom-reset", false, false, 1.0},
        {"VELKO:zoom-in", false, false, 1.6},
        {"velko:zoom-", false, false},
        {"velko:zoom-IN", false, false},
        {"velko:zoom-in?x=1", false, false},
        {"velko:zoom-in#top", false, false},
        {"velko://zoom-in", false, false},
        {"velko:restart?now", false, false},
        {"velko:Restart", false, false},
        {"velko:check-updates/", false, false},
        {"velko:something-else", false, false},
        // Embedded players: whole hosts, some only under "/embed/".
        {"https://{embed1}/embed/abc", true, false},
        {"https://{embed1}/watch?v=abc", false, true},
        {"https://{embed1}/Embed/abc", false, true},
        {"https://{embed1}/embed", false, true},
        {"https://{embed2}/embed/abc?autoplay=1", true, false},
        {"https://{embed2}/", false, true},
        {"https://{embed3}/anything/at/all", true, false},
        {"http://{embed3}/", true, false},
        {"https://{embed4}/watch", true, false},
        {"https://{embed5}/embed/track/1", true, false},
        {"https://{embed5}/track/1", false, true},
        {"https://{embed6}/album/1", true, false},
        {"https://player.{embed3}/x", false, true},
        {"https://x{embed6}/", false, true},
        // The service's own host, whatever the scheme, port or path.
        {"https://{service}/signin", true, false},
        {"http://{service}/inbox?x#y", true, false},
        {"https://{service}:9999/", true, false},
        {"wss://{service}/socket", true, false},
        {"https://www.{service}/", false, true},
        {"https://x{service}/", false, true},
        // In-page schemes.
        {"about:blank", true, false},
        {"data:text/html,hello", true, false},
        // A blob document only of the service's own origin or of the program's own pages;
        // one that another page made, or of an opaque origin, is refused and opened nowhere.
        {"blob:https://{service}/6c1f0f3e", true, false},
        {"blob:https://ipc.localhost/6c1f0f3e", true, false},
        {"blob:http://{service}/6c1f0f3e", false, false},
        {"blob:https://{service}:8443/6c1f0f3e", false, false},
        {"blob:https://www.{service}/6c1f0f3e", false, false},
        {"blob:https://elsewhere.example/6c1f0f3e", false, false},
        {"blob:https://{popup}/6c1f0f3e", false, false},
        {"blob:null/6c1f0f3e", false, false},
        {"blob:data:text/html,x", false, false},
        {"blob:6c1f0f3e", false, false},
        // Outside schemes go to the desktop.
        {"https://elsewhere.example/", false, true},
        {"http://elsewhere.example/form", false, true},
        {"mailto:someone@elsewhere.example", false, true},
        {"tel:+3212345678", false, true},
        {"x-apple.systempreferences:com.apple.preference", false, true},
        // Everything else is refused and opened nowhere.
        // ... also every other scheme the engine can show in the main frame: files, the
        // bridge's request scheme, its built-in resources and viewers, the guard's own.
        {"file:///etc/passwd", false, false},
        {"ipc://localhost/x", false, false},
        {"ipc://localhost/plugin%3Awindow%7Cminimize", false, false},
        {"resource:///org/gtk/x", false, false},
        {"webkit-pdfjs-viewer://pdfjs/web/viewer.html", false, false},
        {"velko-refused:", false, false},
        {"ftp://elsewhere.example/", false, false},
        {"javascript:alert(1)", false, false},
    };
    // The decisions run on the main thread, as the web view asks them.
    test::run_on_loop(platform, [&] {
        for (const NavigationCase& c : cases) {
            std::string text = address(c.address);
            *app.app.get_state<ZoomLevel>().level.lock() = 1.5;
            platform.opened.clear();
            Result<Url> url = parse_url(text);
            ASSERT_TRUE(url) << text;
            EXPECT_EQ(handle_navigation(app.app, *url), c.loads) << text;
            EXPECT_EQ(zoom(), c.zoom_after) << text;
            if (c.opened_outside) {
                EXPECT_EQ(platform.opened, std::vector<std::string>{url->href()}) << text;
            } else {
                EXPECT_TRUE(platform.opened.empty()) << text;
            }
        }
    });
}

// The two update addresses, exactly written, reach the update flow; the table above has their
// near misses, which do nothing.
TEST(UpdateAddresses, CheckUpdatesStartsAnInteractiveCheckAndIsRefusedAtOnce) {
    test::UpdateServer server;
    test::UpdateApp running(server.endpoint());
    running.app().register_state<services::LinkOpener>(running.platform);
    std::promise<bool> loads;
    running.platform.post([&] { loads.set_value(handle_navigation(running.app(), *parse_url("velko:check-updates"))); });
    EXPECT_FALSE(loads.get_future().get());
    ASSERT_TRUE(running.platform.wait_for_dialogs(1, std::chrono::seconds(30)));
    EXPECT_EQ(running.dialog_texts(), std::vector<std::string>{"Velko Email: You have the newest version, 0.1.28."});
    EXPECT_EQ(server.queries(), 1);
}

TEST(UpdateAddresses, RestartWithNothingStagedStartsTheProgramAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::UpdateServer server;
            test::UpdateApp running(server.endpoint());
            running.platform.post([&] { (void)handle_navigation(running.app(), *parse_url("velko:restart")); });
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

struct NewWindowCase {
    const char* address;
    NewWindowVerdict verdict;
    bool opened_outside;
};

TEST_F(Decisions, OnlyTheAuthorizationPopUpOpensAndOutsideAddressesGoToTheDesktop) {
    const NewWindowCase cases[] = {
        {"https://{popup}/authorize?client=1", NewWindowVerdict::Allow, false},
        {"https://{popup}:8443/other#x", NewWindowVerdict::Allow, false},
        {"http://{popup}/authorize", NewWindowVerdict::Deny, true},
        {"https://{popup}.example/authorize", NewWindowVerdict::Deny, true},
        {"https://{service}/signin", NewWindowVerdict::Deny, true},
        {"https://{embed3}/x", NewWindowVerdict::Deny, true},
        {"https://elsewhere.example/", NewWindowVerdict::Deny, true},
        {"mailto:someone@elsewhere.example", NewWindowVerdict::Deny, true},
        {"tel:+3212345678", NewWindowVerdict::Deny, true},
        {"about:blank", NewWindowVerdict::Deny, false},
        {"javascript:alert(1)", NewWindowVerdict::Deny, false},
        {"velko:zoom-in", NewWindowVerdict::Deny, false},
        {"file:///etc/passwd", NewWindowVerdict::Deny, false},
    };
    for (const NewWindowCase& c : cases) {
        std::string text = address(c.address);
        platform.opened.clear();
        Result<Url> url = parse_url(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(handle_new_window(app.app, *url), c.verdict) << text;
        EXPECT_EQ(zoom(), 1.5) << text;
        EXPECT_EQ(platform.opened.size(), c.opened_outside ? 1u : 0u) << text;
    }
}

TEST_F(Decisions, ADesktopThatTakesNoProgramStillRefuses) {
    platform.open_error = "no program for the scheme";
    for (const char* text : {"https://elsewhere.example/", "x-apple.systempreferences:x"}) {
        Url url = *parse_url(text);
        EXPECT_FALSE(handle_navigation(app.app, url)) << text;
        EXPECT_EQ(handle_new_window(app.app, url), NewWindowVerdict::Deny) << text;
    }
    EXPECT_EQ(platform.opened.size(), 4u);
}

TEST_F(Decisions, EveryDownloadGoesAheadToTheProposedPlace) {
    for (const char* text : {"https://elsewhere.example/a.exe", "https://localhost/b.pdf", "data:,x"}) {
        std::string destination = "/home/user/Downloads/file";
        EXPECT_TRUE(handle_download(*parse_url(text), destination)) << text;
        EXPECT_EQ(destination, "/home/user/Downloads/file");
    }
}

// The product's six players, read from the build's list into hosts and their players' paths.
TEST(EmbedHosts, TheProductsHostsAndPathsAreReadInTheirOrder) {
    std::vector<std::pair<std::string, std::string>> read;
    for (const shell::EmbedHost& entry : product_embed_hosts()) read.emplace_back(entry.host, entry.path_prefix);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"youtube.com", "/embed/"},
                                                                      {"www.youtube.com", "/embed/"},
                                                                      {"youtube-nocookie.com", ""},
                                                                      {"www.youtube-nocookie.com", ""},
                                                                      {"open.spotify.com", "/embed/"},
                                                                      {"embed.music.apple.com", ""}}));
    EXPECT_TRUE(shell::parse_embed_hosts("").empty());
}

TEST(EmbedHosts, TheAuthorizationPageLiesInTheDomainOfTheSecondMusicServicesPlayer) {
    std::vector<shell::EmbedHost> hosts = product_embed_hosts();
    ASSERT_EQ(hosts.size(), 6u);
    std::string popup = VELKO_PRODUCT_AUTHORIZE_POPUP_HOST;
    std::string domain = hosts[5].host.substr(hosts[5].host.find('.') + 1);
    EXPECT_TRUE(popup.ends_with("." + domain)) << popup << " against " << hosts[5].host;
}

}  // namespace
}  // namespace velko::window
