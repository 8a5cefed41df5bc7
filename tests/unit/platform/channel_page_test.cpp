#include <gtk/gtk.h>

#include "shell/channel.h"
#include "shell/core_services.h"
#include "shell/page_bridge.h"
#include "support/test_app.h"
#include "unit/platform/page_server.h"

namespace velko::test {
namespace {

using Json = nlohmann::ordered_json;

// A service of the tests' own, never of the program: "stream" sends a text, a long text, a few
// bytes and many bytes on the channel the page passed, then ends it.
class StreamingService : public shell::Service {
public:
    const std::string& name() const override { return m_name; }
    Status start(const shell::ApplicationHandle&, const Json*) override { return Ok{}; }
    bool handle_command(const shell::ApplicationHandle& app, const shell::CommandCall& call,
                        const shell::Responder& responder) override {
        if (call.command != "stream") return false;
        std::optional<shell::Channel> channel =
            shell::channel_argument(app, call, std::get<Json>(call.args).value("channel", Json()));
        if (!channel) {
            responder.respond(shell::CommandAnswer::error("no channel"));
            return true;
        }
        channel->send(Json("a"));
        channel->send(Json(std::string(9000, 'x')));
        channel->send(shell::CommandBytes{1, 2, 3});
        channel->send(shell::CommandBytes(2000, 7));
        channel->end();
        responder.respond(shell::CommandAnswer::result(Json("sent")));
        return true;
    }

private:
    std::string m_name = "stream";
};

// The page passes a channel to "stream" and reports what its handler received, in the order of
// the indexes, once the end has come and every message before it.
constexpr const char* STREAM_PAGE_SCRIPT = R"(<script>
const internals = window.__ORVAN_INTERNALS__;
const got = [];
let end = -1;
function describe(m) {
  if (m.message instanceof ArrayBuffer) {
    const bytes = new Uint8Array(m.message);
    return 'bytes' + bytes.length + ':' + bytes[0];
  }
  return typeof m.message === 'string' && m.message.length > 10 ? 'text' + m.message.length : String(m.message);
}
function maybeReport() {
  if (end < 0 || got.filter(Boolean).length !== end) return;
  fetch('/report?channel=' + encodeURIComponent(location.pathname + ':' + got.map(describe).join('|') + '|end' + end));
}
const id = internals.transformCallback(function (m) {
  if (m.end) end = m.index; else got[m.index] = m;
  maybeReport();
}, false);
internals.invoke('plugin:stream|stream', {channel: {__ORVAN_TO_IPC_KEY__: () => '__CHANNEL__:' + id}})
  .then(r => fetch('/report?answer=' + location.pathname + ':' + r),
        e => fetch('/report?answer=' + location.pathname + ':failed:' + encodeURIComponent(e)));
</script>)";

const std::map<std::string, std::string> pages = {
    {"/page", std::string("<!doctype html>") + STREAM_PAGE_SCRIPT},
    // A page whose rule keeps it from reaching the bridge's scheme: its calls, and the fetches of
    // parked messages, go over the message transport.
    {"/page-without-scheme", std::string("<!doctype html><meta http-equiv='Content-Security-Policy' "
                                         "content=\"connect-src 'self'\">") + STREAM_PAGE_SCRIPT},
};

class ChannelPageTest : public DesktopTest {
protected:
    ChannelPageTest() : t(make()) {}

    TestApp make() {
        shell::ApplicationContext context = minimal_context();
        context.config.frontend_url = *parse_url(server.url("/page"));
        context.grant.allowed["plugin:stream|stream"] = {
            shell::GrantEntry{.origin = shell::OriginKind::Local, .windows = {"main"}}};
        std::vector<std::unique_ptr<shell::Service>> services = shell::new_core_services();
        services.push_back(std::make_unique<StreamingService>());
        return make_test_app(recording, std::move(context), std::move(services));
    }

    std::unique_ptr<platform::NativeWindow> open(const std::string& path) {
        platform::WindowSpec window_spec = window_on(server.url(path));
        window_spec.extra_ca_file = HttpsServer::ca_file();
        window_spec.page_scripts = {shell::bridge_page_script(t.app.core().invoke_key, {"main", "main"})};
        window_spec.handlers.bridge = shell::bridge_handlers(t.app, "main");
        auto made = platform->create_window(std::move(window_spec));
        EXPECT_TRUE(made.ok()) << made.error().message;
        if (!made.ok()) return nullptr;
        made.value()->show();
        return std::move(made.value());
    }

    PageServer server{pages};
    RecordingPlatform recording;
    TestApp t;
};

TEST_F(ChannelPageTest, APageReceivesEveryMessageOfItsChannelInOrderOverBothTransports) {
    for (const std::string path : {"/page", "/page-without-scheme"}) {
        auto window = open(path);
        ASSERT_TRUE(window);
        const std::string expected = "channel=" + path + ":a|text9000|bytes3:1|bytes2000:7|end4";
        ASSERT_TRUE(pump_until([&] { return server.reports.contains(expected); }))
            << path << ": " << ::testing::PrintToString(server.reports.all());
        ASSERT_TRUE(pump_until([&] { return server.reports.contains("answer=" + path + ":sent"); }))
            << ::testing::PrintToString(server.reports.all());
    }
}

}  // namespace
}  // namespace velko::test
