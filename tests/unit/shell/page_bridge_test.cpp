/*
 * Drives the page bridge through its two entry points. handle_page_message is called directly with
 * a PageCall from the fixture, and its answers are collected through a Responder. bridge_handlers
 * gives the message transport, on_script_message, whose answers are scripts evaluated in the page,
 * and the scheme transport, on_scheme_request, whose answers carry a status and a body. Each test
 * builds a fresh app whose grant admits a set of plugin:probe commands for local pages in the main
 * window. AnsweringService notes every command it ran in `ran`, so a test can check both the
 * answer and whether anything ran.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/bridge_message.h"
#include "shell/bridge_request.h"
#include "shell/channel_service.h"
#include "shell/core_services.h"
#include "shell/page_bridge.h"
#include "support/test_app.h"

namespace velko::shell {
namespace {

using Json = nlohmann::ordered_json;
using test::RecordingPlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A stand-in service with a few commands whose answers the tests choose.
class AnsweringService : public Service {
public:
    // Holds the caller's vector by pointer; the fixture owns it and outlives the app that owns
    // this service.
    explicit AnsweringService(std::vector<std::string>* ran) : m_ran(ran) {}
    const std::string& name() const override { return m_name; }
    Status start(const ApplicationHandle&, const Json*) override { return Ok{}; }
    // Returning false for an unknown command makes the bridge answer "not found". A known command
    // is noted as "command in window" only after its answer is given, so `ran` holds the part
    // after the bar, not the full plugin:probe|... name.
    bool handle_command(const ApplicationHandle&, const CommandCall& call, const Responder& responder) override {
        if (call.command == "is_maximized") {
            responder.respond(CommandAnswer::result(Json(false)));
        } else if (call.command == "echo") {
            responder.respond(CommandAnswer::result(call.args));
        } else if (call.command == "arguments_text") {
            // Hands back the argument text exactly as the bridge passed it on, so tests can
            // compare it byte for byte with what the page sent.
            responder.respond(CommandAnswer::result(Json(call.args_json_text)));
        } else if (call.command == "bytes") {
            // A byte answer rather than JSON, which takes the bytes path of parking and of writing
            // as numbers.
            responder.respond(CommandAnswer::result(CommandBytes{0, 255}));
        } else if (call.command == "fail") {
            // A failed answer carrying a JSON object; the message transport routes it to the error
            // callback, 22 in these tests.
            responder.respond(CommandAnswer{false, Json({{"code", 7}})});
        } else if (call.command == "later") {
            // Answers from a detached thread, possibly after handle_command and
            // handle_page_message have returned; the lambda holds its own copy of the responder.
            std::thread([responder] { responder.respond(CommandAnswer::result(Json("from a thread"))); }).detach();
        } else {
            return false;
        }
        // The "later" command is noted here at once, even though its answer may arrive afterwards.
        m_ran->push_back(call.command + " in " + call.window_label);
        return true;
    }

private:
    std::string m_name = "probe";
    std::vector<std::string>* m_ran;
};

// Allows each given command only from local origins and only in the window labelled main; remote
// pages therefore meet an ACL refusal.
PageGrant grant_for(std::vector<std::string> commands) {
    PageGrant grant;
    for (const std::string& command : commands) {
        grant.allowed[command] = {GrantEntry{.origin = OriginKind::Local, .windows = {"main"}}};
    }
    return grant;
}

// Members are initialised in declaration order, so platform and ran already exist when t's
// initializer calls make().
struct BridgeTest : ::testing::Test {
    BridgeTest() : t(make()) {}

    test::TestApp make() {
        ApplicationContext context = test::minimal_context();
        // call() uses page addresses on this host, and those pass the Local grant entries; pages
        // on other hosts and data: pages are treated as remote.
        context.config.frontend_url = *parse_url("https://mail.velko.example/signin");
        // plugin:probe|missing is granted on purpose, so that a call to it reaches the not-found
        // path instead of the ACL refusal.
        context.grant = grant_for({"plugin:probe|is_maximized", "plugin:probe|echo", "plugin:probe|fail",
                                   "plugin:probe|later", "plugin:probe|missing", "plugin:probe|bytes",
                                   "plugin:probe|arguments_text"});
        std::vector<std::unique_ptr<Service>> services = new_core_services();
        // The probe's name() is "probe", which is what the plugin:probe| prefix in the grant
        // names.
        services.push_back(std::make_unique<AnsweringService>(&ran));
        return test::make_test_app(platform, std::move(context), std::move(services));
    }

    // Callback 11 and error 22 are the ids that the message tests later see in runCallback. The
    // key is the app's current invoke key, so the call is admitted unless a test overwrites it.
    PageCall call(std::string command, Json payload = Json::object()) {
        PageCall c;
        c.command = std::move(command);
        c.callback = 11;
        c.error = 22;
        c.page_url = *parse_url("https://mail.velko.example/inbox");
        // Must run before the move on the next line, since payload is moved from there.
        c.payload_json_text = payload.dump();
        c.payload = std::move(payload);
        c.invoke_key = t.app.core().invoke_key;
        return c;
    }

    // The answers handle_page_message gave, in order.
    std::vector<CommandAnswer> answers_to(const PageCall& c, PageLabels labels = {"main", "main"}) {
        // Shared so that every copy of the responder pushes into the vector returned here; only
        // answers given before handle_page_message returns are seen.
        auto answers = std::make_shared<std::vector<CommandAnswer>>();
        handle_page_message(t.app, c, labels, Responder([answers](CommandAnswer a) { answers->push_back(std::move(a)); }));
        return *answers;
    }

    // What the message transport evaluates in the page for `message`, with the web view showing
    // `shown`.
    std::vector<std::string> scripts_for(const std::string& message,
                                         const std::string& shown = "https://mail.velko.example/inbox") {
        auto scripts = std::make_shared<std::vector<std::string>>();
        // The second argument is the web view's current address, which the handler compares with
        // the document named in the message.
        bridge_handlers(t.app, "main").on_script_message(message, shown,
                                                         [scripts](std::string s) { scripts->push_back(std::move(s)); });
        return *scripts;
    }

    // A message as the bridge's script writes it, sent by the document at `document` (none:
    // the member is left out).
    std::string message(const std::string& command, const std::string& payload, bool blocked,
                        std::optional<std::string> key = std::nullopt,
                        std::optional<std::string> document = "https://mail.velko.example/inbox#top") {
        Json m = {{"cmd", command}, {"callback", 11}, {"error", 22}, {"payload", Json::parse(payload)},
                  {"options", {{"headers", Json::object()}, {"customProtocolIpcBlocked", blocked}}}};
        // With no document given, the member is left out entirely, which the sender test expects
        // to be dropped.
        if (document) m["__ORVAN_DOCUMENT_URL__"] = *document;
        // The key defaults to the app's invoke key, so a message built without a key argument
        // passes the key check.
        m["__ORVAN_INVOKE_KEY__"] = key.value_or(t.app.core().invoke_key);
        return m.dump();
    }

    // Declared before t so that both are constructed before make() hands the platform and &ran to
    // the app.
    RecordingPlatform platform;
    std::vector<std::string> ran;
    test::TestApp t;
};

// Expects a failed answer and reads its value as a JSON string; std::get throws if the value holds
// bytes instead.
std::string error_text(const CommandAnswer& answer) {
    EXPECT_FALSE(answer.ok);
    return std::get<Json>(answer.value).get<std::string>();
}

TEST_F(BridgeTest, AnAdmittedCallReachesTheServiceWithTheCommandPartAndTheWindowLabel) {
    std::vector<CommandAnswer> answers = answers_to(call("plugin:probe|is_maximized"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(std::get<Json>(answers[0].value), Json(false));
    // The service saw only the command part after the bar, and the window label main from the
    // labels pair.
    EXPECT_THAT(ran, ElementsAre("is_maximized in main"));
}

TEST_F(BridgeTest, AWrongOrMissingKeyIsDroppedWithoutAnAnswerAndRunsNothing) {
    // Each key differs from the app's, including ones that extend it or cut it short.
    for (std::string key : {std::string(), std::string("00000000000000000000"), t.app.core().invoke_key + "x",
                            t.app.core().invoke_key.substr(0, 19)}) {
        PageCall c = call("plugin:probe|is_maximized");
        c.invoke_key = key;
        EXPECT_TRUE(answers_to(c).empty()) << key;
        // Not even a refusal reaches a caller without the key.
        c.command = "plugin:updater|check";
        EXPECT_TRUE(answers_to(c).empty()) << key;
    }
    // Neither the granted command nor the ungranted one ran, and no refusal was sent.
    EXPECT_TRUE(ran.empty());
}

TEST_F(BridgeTest, NamesThatNoServiceTakesAreNotFound) {
    // Admitted, but the service lacks the command: the command part is named.
    EXPECT_EQ(error_text(answers_to(call("plugin:probe|missing")).at(0)), "Command missing not found");
    // The program's own commands: none exist, so the whole name is named.
    EXPECT_EQ(error_text(answers_to(call("reload_everything")).at(0)), "Command reload_everything not found");
    // A not-found answer runs nothing, whether the name carries a plugin prefix or not.
    EXPECT_TRUE(ran.empty());
}

TEST_F(BridgeTest, AnAnswerFromAnotherThreadArrivesOnce) {
    auto answers = std::make_shared<std::vector<CommandAnswer>>();
    auto mutex = std::make_shared<std::mutex>();
    std::promise<void> arrived;
    // The promise lives behind a shared_ptr so that the copy of the lambda on the detached thread
    // reaches the same promise; a second set_value would throw std::future_error.
    auto done = std::make_shared<std::promise<void>>(std::move(arrived));
    std::future<void> wait = done->get_future();
    handle_page_message(t.app, call("plugin:probe|later"), {"main", "main"}, Responder([=](CommandAnswer a) {
        std::lock_guard lock(*mutex);
        answers->push_back(std::move(a));
        done->set_value();
    }));
    // Returns once the thread has answered; the lock then keeps the size and value reads from
    // overlapping a push.
    wait.wait();
    std::lock_guard lock(*mutex);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(std::get<Json>((*answers)[0].value), Json("from a thread"));
}

TEST_F(BridgeTest, TheChannelCommandPassesWithoutAGrantEntryAndNeedsItsHeader) {
    PageCall c = call(CHANNEL_FETCH_COMMAND);
    c.page_url = *parse_url("https://elsewhere.example/");  // a remote page, no entry for it
    // The channel command skips the grant even for a remote page, but without the id header it
    // fails before any lookup.
    EXPECT_EQ(error_text(answers_to(c).at(0)), "missing channel id header");
    c.headers.set(CHANNEL_ID_HEADER, "12345");
    EXPECT_EQ(error_text(answers_to(c).at(0)), "data not found");
    // Non-numeric id text gets the same answer as an unknown number.
    c.headers.set(CHANNEL_ID_HEADER, "abc");
    EXPECT_EQ(error_text(answers_to(c).at(0)), "data not found");

    // park returns the id to send back, here written as decimal text in the header.
    uint64_t id = t.app.get_state<ParkedData>().park(CommandBytes{1, 2, 3});
    c.headers.set(CHANNEL_ID_HEADER, std::to_string(id));
    std::vector<CommandAnswer> fetched = answers_to(c);
    ASSERT_TRUE(fetched.at(0).ok);
    EXPECT_EQ(std::get<CommandBytes>(fetched[0].value), (CommandBytes{1, 2, 3}));
    // Parked data is handed out once.
    EXPECT_EQ(error_text(answers_to(c).at(0)), "data not found");
}

TEST_F(BridgeTest, SchemeRequestsGetTheTablesAnswers) {
    platform::BridgeHandlers handlers = bridge_handlers(t.app, "main");
    // Collects the responses; the third handler, which takes a string, is ignored here.
    auto answer = [&](platform::SchemeRequest request) {
        auto answers = std::make_shared<std::vector<platform::SchemeResponse>>();
        handlers.on_scheme_request(std::move(request), [answers](platform::SchemeResponse r) { answers->push_back(r); },
                                   [](std::string) {});
        return *answers;
    };
    // The URI carries the command percent-encoded, %3A for the colon and %7C for the bar, and the
    // body [1] is echoed back unchanged.
    platform::SchemeRequest request{.method = "POST",
                                    .uri = "ipc://localhost/plugin%3Aprobe%7Cecho",
                                    .headers = {{"Content-Type", "application/json"},
                                                {"Orvan-Invoke-Key", t.app.core().invoke_key},
                                                {"Origin", "https://mail.velko.example"},
                                                {"Orvan-Callback", "1"},
                                                {"Orvan-Error", "2"}},
                                    .body = {'[', '1', ']'}};
    std::vector<platform::SchemeResponse> echoed = answer(request);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].status, 200);
    EXPECT_EQ(std::string(echoed[0].body.begin(), echoed[0].body.end()), "[1]");

    // A method other than POST gets 405, while OPTIONS is answered with 200.
    request.method = "PUT";
    EXPECT_EQ(answer(request).at(0).status, 405);
    request.method = "OPTIONS";
    EXPECT_EQ(answer(request).at(0).status, 200);
    request.method = "POST";
    // headers[1] is the key header; a wrong key gets no response at all.
    request.headers[1].second = "not the key, but twenty";
    EXPECT_TRUE(answer(request).empty());
    // Removing the header instead gives a 500 that names it, unlike the silent drop for a wrong
    // value.
    request.headers.erase(request.headers.begin() + 1);
    platform::SchemeResponse unreadable = answer(request).at(0);
    EXPECT_EQ(unreadable.status, 500);
    EXPECT_EQ(std::string(unreadable.body.begin(), unreadable.body.end()), "missing Orvan-Invoke-Key header");
}

// A service that reads the arguments itself (the notifications refuse a key given twice) gets
// the page's own text from either transport, not a text written again from a parse of it.
TEST_F(BridgeTest, BothTransportsHandTheServiceThePagesOwnTextOfTheArguments) {
    const std::vector<std::string> payloads{
        R"({"options":{"title":"a","title":"b"}})",
        R"({ "a" : 1.50 , "a":"\u0041" })",
        R"([1,{"x":[]}])",
        R"("text")",
    };
    for (const std::string& payload : payloads) {
        platform::SchemeRequest request{.method = "POST",
                                        .uri = "ipc://localhost/plugin%3Aprobe%7Carguments_text",
                                        .headers = {{"Content-Type", "application/json"},
                                                    {"Orvan-Invoke-Key", t.app.core().invoke_key},
                                                    {"Origin", "https://mail.velko.example"},
                                                    {"Orvan-Callback", "1"},
                                                    {"Orvan-Error", "2"}},
                                        .body = std::vector<uint8_t>(payload.begin(), payload.end())};
        auto responses = std::make_shared<std::vector<platform::SchemeResponse>>();
        bridge_handlers(t.app, "main").on_scheme_request(
            request, [responses](platform::SchemeResponse r) { responses->push_back(r); }, [](std::string) {});
        ASSERT_EQ(responses->size(), 1u) << payload;
        // The service answers with the text as a JSON string, so the expected body is that string
        // dumped.
        EXPECT_EQ(std::string(responses->at(0).body.begin(), responses->at(0).body.end()), Json(payload).dump())
            << payload;

        // The message as the bridge's script writes it, the arguments' text as the page gave it.
        const std::string text = R"({"cmd":"plugin:probe|arguments_text","callback":11,"error":22,"payload":)" +
                                 payload + R"(,"options":{"headers":{},"customProtocolIpcBlocked":true},)" +
                                 R"("__ORVAN_DOCUMENT_URL__":"https://mail.velko.example/inbox",)" +
                                 R"("__ORVAN_INVOKE_KEY__":)" + Json(t.app.core().invoke_key).dump() + "}";
        // The message transport passes on the same raw text; a string result is plain, so it is
        // written into runCallback directly instead of being parked.
        EXPECT_THAT(scripts_for(text),
                    ElementsAre("window.__ORVAN_INTERNALS__.runCallback(11, " + Json(payload).dump() + ")"))
            << payload;
    }
}

TEST_F(BridgeTest, AnUnreadableMessageIsAnsweredInTheConsoleOnly) {
    // The only answer is a console.error script naming the problem, not a runCallback, and no
    // command runs.
    EXPECT_THAT(scripts_for("{\"cmd\": 5}"), ElementsAre("console.error(\"invalid call message: `cmd` is not a string\")"));
    EXPECT_THAT(scripts_for("not json"), ElementsAre(StartsWith("console.error(\"invalid call message: ")));
    EXPECT_TRUE(ran.empty());
}

TEST_F(BridgeTest, AForgedMessageWithoutTheKeyOrWithAWrongOneGetsNoAnswer) {
    // Both without the key member and with a wrong key, the handler sends no script, not even a
    // refusal.
    Json without_key = {{"cmd", "plugin:probe|is_maximized"}, {"callback", 1}, {"error", 2}, {"payload", Json::object()}};
    EXPECT_TRUE(scripts_for(without_key.dump()).empty());
    EXPECT_TRUE(scripts_for(message("plugin:probe|is_maximized", "{}", true, "aaaaaaaaaaaaaaaaaaaa")).empty());
    EXPECT_TRUE(ran.empty());
}

struct SenderCase {
    const char* name;
    std::optional<std::string> document;  // what the message says of its document
    std::string shown;                    // the web view's address
    // Whether any script comes back at all.
    bool answered;
};

// The web view's message handler also hears the pop-ups its page opens: a call passes only
// from a document of the origin the view shows (an opaque one: the same address).
TEST_F(BridgeTest, AMessageOfAnotherDocumentThanTheShownOneIsDroppedAndRunsNothing) {
    // Sender and view are compared by scheme, host and port: another path, query or fragment
    // passes, while another port, http, about:blank, or a missing or unparsable document is
    // dropped. For data: addresses the address itself is compared, and the fragment on the shown
    // one is ignored.
    const std::vector<SenderCase> cases{
        {"same page after a same-document navigation", "https://mail.velko.example/folder/2?x#y",
         "https://mail.velko.example/inbox", true},
        {"a pop-up of another host", "https://127.0.0.1:4443/authorize", "https://mail.velko.example/inbox", false},
        {"a pop-up of the same host on another port", "https://mail.velko.example:8443/", "https://mail.velko.example/inbox",
         false},
        {"a pop-up over http", "http://mail.velko.example/inbox", "https://mail.velko.example/inbox", false},
        {"a blank pop-up", "about:blank", "https://mail.velko.example/inbox", false},
        {"no document named", std::nullopt, "https://mail.velko.example/inbox", false},
        {"a document that is no address", "not an address", "https://mail.velko.example/inbox", false},
        {"an opaque origin, the same address", "data:text/html,a", "data:text/html,a#b", true},
        {"an opaque origin, another address", "data:text/html,b", "data:text/html,a", false},
    };
    for (const SenderCase& c : cases) {
        ran.clear();
        std::vector<std::string> scripts = scripts_for(message("plugin:probe|is_maximized", "{}", true, std::nullopt, c.document), c.shown);
        // A data: page is remote, so the grant refuses the call; it is answered all the same.
        EXPECT_EQ(scripts.size(), c.answered ? 1u : 0u) << c.name;
        // Only dropped calls are checked against ran, because an answered data: call is refused by
        // the grant after passing this check.
        if (!c.answered) {
            EXPECT_TRUE(ran.empty()) << c.name;
        }
    }
}

TEST_F(BridgeTest, MessageAnswersAreScriptsForTheResultOrTheErrorCallback) {
    // Results go to callback 11 and failures to 22; a failure's object is written at once even
    // when not blocked, unlike the object results in the next test.
    EXPECT_THAT(scripts_for(message("plugin:probe|is_maximized", "{}", true)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(11, false)"));
    EXPECT_THAT(scripts_for(message("plugin:probe|fail", "{}", false)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(22, {\"code\":7})"));
    EXPECT_THAT(scripts_for(message("plugin:updater|check", "{}", false)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(22, \"Command plugin:updater|check not allowed by ACL\")"));
}

TEST_F(BridgeTest, ObjectResultsAreParkedUnlessTheRequestTransportFailed) {
    // With the request transport usable, the object is parked. The script fetches it through the
    // channel command with id 1, the first id this fresh app hands out, and then passes it to
    // runCallback(11, r).
    std::vector<std::string> parked = scripts_for(message("plugin:probe|echo", "{\"a\":[1,2]}", false));
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_THAT(parked[0], HasSubstr("invoke(\"plugin:__ORVAN_CHANNEL__|fetch\", {}, {headers: {\"Orvan-Channel-Id\": \"1\"}})"));
    EXPECT_THAT(parked[0], HasSubstr("runCallback(11, r)"));
    PageCall fetch = call(CHANNEL_FETCH_COMMAND);
    fetch.headers.set(CHANNEL_ID_HEADER, "1");
    // Fetching id 1 returns the parked object itself.
    EXPECT_EQ(std::get<Json>(answers_to(fetch).at(0).value), Json::parse("{\"a\":[1,2]}"));
    // Plain values are written at once; with the request transport gone, objects are too.
    EXPECT_THAT(scripts_for(message("plugin:probe|echo", "\"text\"", false)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(11, \"text\")"));
    EXPECT_THAT(scripts_for(message("plugin:probe|echo", "{\"a\":[1,2]}", true)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(11, {\"a\":[1,2]})"));
}

// An object whose JSON text is exactly `size` bytes long, holding quotes and backslashes.
Json object_of_size(size_t size) {
    // Starts from a value holding a backslash, a single quote and a double quote, so the escaping
    // paths are exercised.
    Json value = {{"s", "\\'\""}};
    // base is measured on the dumped text, escapes included, so the padding makes the JSON length
    // exact; size must be at least base.
    size_t base = value.dump().size();
    value["s"] = std::string("\\'\"") + std::string(size - base, 'x');
    EXPECT_EQ(value.dump().size(), size);
    return value;
}

TEST(AnswerScript, UsesJsonParseAboveTheThresholdForObjectsAndArraysOnly) {
    // At exactly JSON_PARSE_THRESHOLD bytes the text is still inlined; one byte more switches to
    // JSON.parse over a single-quoted literal.
    std::string at_threshold = object_of_size(JSON_PARSE_THRESHOLD).dump();
    EXPECT_EQ(answer_script(5, at_threshold), "window.__ORVAN_INTERNALS__.runCallback(5, " + at_threshold + ")");

    std::string above = object_of_size(JSON_PARSE_THRESHOLD + 1).dump();
    std::string escaped;
    // Inside the single-quoted literal, backslashes and single quotes gain a backslash, while
    // double quotes are left as they are.
    for (char c : above) {
        if (c == '\\' || c == '\'') escaped += '\\';
        escaped += c;
    }
    EXPECT_EQ(answer_script(5, above), "window.__ORVAN_INTERNALS__.runCallback(5, JSON.parse('" + escaped + "'))");
    EXPECT_THAT(answer_script(5, object_of_size(20000).dump()), HasSubstr("JSON.parse('{\"s\":\"\\\\\\\\\\'\\\\\"xx"));

    // A string stays inline however long it is (this one dumps to 20002 bytes); only objects and
    // arrays switch.
    std::string long_text = Json(std::string(20000, 'y')).dump();
    EXPECT_EQ(answer_script(5, long_text), "window.__ORVAN_INTERNALS__.runCallback(5, " + long_text + ")");
    // 6000 ones dump to 6000 digits, 5999 commas and two brackets, 12001 bytes, and take the
    // JSON.parse form.
    std::string long_array = Json(std::vector<int>(6000, 1)).dump();
    EXPECT_THAT(answer_script(5, long_array), HasSubstr("JSON.parse('[1,1,"));
}

TEST_F(BridgeTest, RawResultsAreParkedOrOverABlockedRequestTransportWrittenAsNumbers) {
    // Blocked: the bytes are written as a JSON array of numbers.
    EXPECT_THAT(scripts_for(message("plugin:probe|bytes", "{}", true)),
                ElementsAre("window.__ORVAN_INTERNALS__.runCallback(11, [0,255])"));
    // Not blocked: the bytes are parked under id 1 and are fetched back as CommandBytes, not as
    // JSON.
    std::vector<std::string> parked = scripts_for(message("plugin:probe|bytes", "{}", false));
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_THAT(parked[0], HasSubstr("\"Orvan-Channel-Id\": \"1\""));
    PageCall fetch = call(CHANNEL_FETCH_COMMAND);
    fetch.headers.set(CHANNEL_ID_HEADER, "1");
    EXPECT_EQ(std::get<CommandBytes>(answers_to(fetch).at(0).value), (CommandBytes{0, 255}));
}

}  // namespace
}  // namespace velko::shell
