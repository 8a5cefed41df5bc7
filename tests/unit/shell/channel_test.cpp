/*
 * Tests channels, through which a command sends a stream of messages back to the calling page as
 * scripts that run a callback there. StreamingService reads a channel argument and sends each
 * message, then ends the channel. ChannelTest drives it through handle_page_message as window
 * "main" and collects the scripts and the command's answer. Small messages go inline into their
 * scripts. Larger ones are parked under an id that the page fetches once with
 * CHANNEL_FETCH_COMMAND.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/bridge_request.h"
#include "shell/channel.h"
#include "shell/channel_service.h"
#include "shell/core_services.h"
#include "shell/page_bridge.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A service of the tests' own: "stream" sends each item of `messages` on the channel named by
// `channel` (a text item as JSON, an array of numbers under "bytes" as raw bytes), then ends it.
class StreamingService : public Service {
public:
    const std::string& name() const override { return m_name; }
    Status start(const ApplicationHandle&, const Json*) override { return Ok{}; }
    // Returning false for any other command leaves it to the other services.
    bool handle_command(const ApplicationHandle& app, const CommandCall& call, const Responder& responder) override {
        if (call.command != "stream") return false;
        const Json& args = std::get<Json>(call.args);
        std::optional<Channel> channel = channel_argument(app, call, args.value("channel", Json()));
        if (!channel) {
            responder.respond(CommandAnswer::error("no channel"));
            return true;
        }
        for (const Json& item : args.value("messages", Json::array())) {
            if (item.is_object() && item.contains("bytes")) {
                channel->send(item["bytes"].get<CommandBytes>());
            } else {
                channel->send(item);
            }
        }
        // The send after end must produce no script: every expected list stops at the end entry.
        channel->end();
        channel->send(Json("after the end"));
        // The answer is the channel's id, so a test can match it against the id in the scripts.
        responder.respond(CommandAnswer::result(Json(channel->id())));
        return true;
    }

private:
    std::string m_name = "stream";
};

struct ChannelTest : ::testing::Test {
    // platform is declared before t, so it already exists when make() builds the app on it.
    ChannelTest() : t(make()) {}

    test::TestApp make() {
        ApplicationContext context = test::minimal_context();
        context.config.frontend_url = *parse_url("https://mail.velko.example/signin");
        // Grants plugin:stream|stream to window "main" for the Local origin kind.
        context.grant.allowed["plugin:stream|stream"] = {GrantEntry{.origin = OriginKind::Local, .windows = {"main"}}};
        std::vector<std::unique_ptr<Service>> services = new_core_services();
        services.push_back(std::make_unique<StreamingService>());
        return test::make_test_app(platform, std::move(context), std::move(services));
    }

    // The scripts a "stream" call evaluates in the calling page, and its answer.
    std::vector<std::string> stream(const Json& args, std::optional<CommandAnswer>* answer = nullptr,
                                    bool request_transport_failed = false) {
        // Fills the PageCall fields that read_scheme_request would produce, with the app's own
        // invoke key.
        PageCall call;
        call.request_transport_failed = request_transport_failed;
        call.command = "plugin:stream|stream";
        call.callback = 1;
        call.error = 2;
        call.page_url = *parse_url("https://mail.velko.example/inbox");
        call.payload = args;
        call.payload_json_text = args.dump();
        call.invoke_key = t.app.core().invoke_key;
        // The evaluator lambda holds its own copy of the shared pointer, and every copy appends to
        // the one list returned below.
        auto scripts = std::make_shared<std::vector<std::string>>();
        handle_page_message(
            t.app, call, {"main", "main"},
            Responder([answer](CommandAnswer a) {
                if (answer) *answer = std::move(a);
            }),
            [scripts](std::string script) { scripts->push_back(std::move(script)); });
        return *scripts;
    }

    // Only an ok answer yields data, so a second fetch of the same id gives nullopt.
    std::optional<CommandValue> fetch_parked(const std::string& id) {
        std::optional<CommandValue> data;
        PageCall call;
        call.command = CHANNEL_FETCH_COMMAND;
        call.page_url = *parse_url("https://mail.velko.example/inbox");
        call.headers.set(CHANNEL_ID_HEADER, id);
        call.invoke_key = t.app.core().invoke_key;
        handle_page_message(t.app, call, {"main", "main"}, Responder([&](CommandAnswer a) {
                                if (a.ok) data = std::move(a.value);
                            }));
        return data;
    }

    test::RecordingPlatform platform;
    test::TestApp t;
};

// A JSON text message of exactly `size` bytes.
Json text_of_size(size_t size) { return Json(std::string(size - 2, 'x')); }

// A channel argument is the exact, case-sensitive text "__CHANNEL__:" followed only by decimal
// digits that fit in 32 bits. Spaces, signs, letters and non-string values give no channel.
TEST_F(ChannelTest, OnlyTheChannelTextWithA32BitIdNamesAChannel) {
    struct Case {
        Json argument;
        std::optional<uint32_t> id;
    } cases[] = {
        {"__CHANNEL__:42", 42u},
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:4294967296", std::nullopt},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:-1", std::nullopt},
        {"__CHANNEL__:12a", std::nullopt},
        {"__CHANNEL__: 1", std::nullopt},
        {"__channel__:1", std::nullopt},
        {42, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Channel> channel = Channel::from_argument(c.argument, [](std::string) {}, nullptr);
        ASSERT_EQ(channel.has_value(), c.id.has_value()) << c.argument.dump();
        if (c.id) {
            EXPECT_EQ(channel->id(), *c.id);
        }
    }
    // Without a way to the page there is no channel either.
    EXPECT_FALSE(Channel::from_argument("__CHANNEL__:1", nullptr, nullptr));
}

// The messages get indexes 0, 1 and 2, and the end takes index 3. Raw bytes arrive as an
// ArrayBuffer built from a Uint8Array.
TEST_F(ChannelTest, MessagesCountFromZeroAndTheEndComesLastWithTheNextIndex) {
    std::optional<CommandAnswer> answer;
    std::vector<std::string> scripts =
        stream({{"channel", "__CHANNEL__:7"}, {"messages", {"a", {{"n", 1}}, {{"bytes", {1, 2, 255}}}}}}, &answer);
    EXPECT_THAT(scripts,
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(7, {message: \"a\", index: 0})",
                            "window.__ORVAN_INTERNALS__.runCallback(7, {message: {\"n\":1}, index: 1})",
                            "window.__ORVAN_INTERNALS__.runCallback(7, {message: new Uint8Array([1,2,255]).buffer, index: 2})",
                            "window.__ORVAN_INTERNALS__.runCallback(7, {end: true, index: 3})"));
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(std::get<Json>(answer->value), Json(7));

    // An argument that is no channel reaches the command as plain data.
    EXPECT_THAT(stream({{"channel", "__CHANNEL__:x"}, {"messages", {"a"}}}, &answer), IsEmpty());
    EXPECT_FALSE(answer->ok);
}

// JSON up to 8191 bytes goes inline and 8192 is parked. Raw bytes go inline up to 1023 and are
// parked from 1024.
TEST_F(ChannelTest, SmallMessagesGoIntoTheScriptAndLargeOnesAreParkedForTheFetch) {
    struct Case {
        const char* what;
        Json message;
        bool parked;
    } cases[] = {
        {"JSON of 8191 bytes", text_of_size(8191), false},
        {"JSON of 8192 bytes", text_of_size(8192), true},
        {"1023 raw bytes", {{"bytes", CommandBytes(1023, 9)}}, false},
        {"1024 raw bytes", {{"bytes", CommandBytes(1024, 9)}}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> scripts = stream({{"channel", "__CHANNEL__:5"}, {"messages", {c.message}}});
        ASSERT_EQ(scripts.size(), 2u) << c.what;
        const std::string& script = scripts[0];
        EXPECT_EQ(scripts[1], "window.__ORVAN_INTERNALS__.runCallback(5, {end: true, index: 1})") << c.what;
        if (!c.parked) {
            EXPECT_THAT(script, ::testing::StartsWith("window.__ORVAN_INTERNALS__.runCallback(5, {message: ")) << c.what;
            continue;
        }
        // The page fetches the parked message once, then hands it to the channel's handler.
        const std::string marker = "\"Orvan-Channel-Id\": \"";
        size_t at = script.find(marker);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << script.substr(0, 200);
        // The id is the text between the marker and the next quote.
        std::string id = script.substr(at + marker.size(), script.find('"', at + marker.size()) - at - marker.size());
        EXPECT_THAT(script, HasSubstr("invoke(\"plugin:__ORVAN_CHANNEL__|fetch\", {}, {headers: "));
        EXPECT_THAT(script, HasSubstr("runCallback(5, {message: m, index: 0})"));
        std::optional<CommandValue> data = fetch_parked(id);
        ASSERT_TRUE(data) << c.what;
        if (c.message.is_object()) {
            EXPECT_EQ(std::get<CommandBytes>(*data), c.message["bytes"].get<CommandBytes>()) << c.what;
        } else {
            EXPECT_EQ(std::get<Json>(*data), c.message) << c.what;
        }
        EXPECT_FALSE(fetch_parked(id)) << c.what << ": fetched twice";
    }
}

// With request_transport_failed set, even 9000 bytes of JSON go inline into the script.
TEST_F(ChannelTest, WithoutParkedDataEveryMessageGoesIntoItsScript) {
    // A page whose request transport failed could fetch parked data only over messages.
    std::vector<std::string> blocked =
        stream({{"channel", "__CHANNEL__:4"}, {"messages", {text_of_size(9000)}}}, nullptr, true);
    ASSERT_EQ(blocked.size(), 2u);
    EXPECT_THAT(blocked[0], ::testing::StartsWith("window.__ORVAN_INTERNALS__.runCallback(4, {message: \"xxx"));

    std::vector<std::string> scripts;
    // A channel made with a null third argument has nowhere to park data, so large JSON and 2000
    // raw bytes are both sent inline.
    std::optional<Channel> channel =
        Channel::from_argument("__CHANNEL__:3", [&](std::string s) { scripts.push_back(std::move(s)); }, nullptr);
    ASSERT_TRUE(channel);
    channel->send(text_of_size(9000));
    channel->send(CommandBytes(2000, 1));
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_THAT(scripts[0], HasSubstr("index: 0})"));
    EXPECT_THAT(scripts[1], HasSubstr("new Uint8Array(["));
    EXPECT_THAT(scripts[1], HasSubstr("index: 1})"));
}

}  // namespace
}  // namespace velko::shell
