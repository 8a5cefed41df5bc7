#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <mutex>

#include "services/updater/query.h"
#include "support/https_server.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

const std::string DESCRIPTION =
    R"({"version":"v0.1.29","notes":"Fixes.","pub_date":"2024-05-01T10:00:00Z",)"
    R"("url":"https://dl.example/velko-0.1.29.exe","signature":"c2ln"})";

// A port on loopback that refuses connections: bound but never listening, and held for the
// test's life, so that no server of the test can be given it meanwhile.
class RefusingPort {
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// One HTTPS endpoint that answers every path with a fixed status and body, and counts requests.
class Endpoint {
public:
    Endpoint(int status, std::string body) : m_status(status), m_body(std::move(body)) {
        m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                m_last = request;
            }
            ++m_requests;
            response.status = m_status;
            if (m_status != 204) response.set_content(m_body, "text/plain");
        });
        m_server.start();
    }
    std::string url(std::string_view path = "/latest.json") const { return m_server.base_url() + std::string(path); }
    int requests() const { return m_requests.load(); }
    httplib::Request last() {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    int m_status;
    std::string m_body;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    httplib::Request m_last;
    test::HttpsServer m_server;
};

class UpdateQuery : public ::testing::Test {
protected:
    void SetUp() override { test::keep_loopback_off_proxy(); }

    static Result<std::optional<UpdateDescription>> query(const std::vector<std::string>& endpoints) {
        return query_update_endpoint(test::make_updater(endpoints, test::HttpsServer::ca_file()));
    }
    static std::string outcome(const Result<std::optional<UpdateDescription>>& result) {
        if (!result) return "error";
        return result->has_value() ? "update " + (*result)->version : "nothing";
    }
    RefusingPort m_refusing;
    const std::string m_unreachable = "https://localhost:" + std::to_string(m_refusing.port()) + "/latest.json";
};

TEST_F(UpdateQuery, OneEndpoint) {
    struct Case {
        int status;
        std::string body;
        const char* outcome;
    };
    const Case cases[] = {
        {200, DESCRIPTION, "update 0.1.29"},
        {204, "", "nothing"},
        {404, DESCRIPTION, "error"},
        {500, DESCRIPTION, "error"},
        {302, "", "error"},  // a redirect without a Location is a status outside 200 to 299
        {200, "not json", "error"},
        {200, R"({"version":"0.1.29"})", "error"},
        {200, R"({"version":"0.1.28","url":"https://dl.example/a","signature":"c2ln"})", "nothing"},
        {201, DESCRIPTION, "update 0.1.29"},
        // A repeated key could hide a value from whoever checked the first copy: not JSON here.
        {200, R"({"version":"0.1.29","version":"0.1.30","url":"https://d.example/a","signature":"c2ln"})", "error"},
    };
    for (const Case& c : cases) {
        Endpoint endpoint(c.status, c.body);
        EXPECT_EQ(outcome(query({endpoint.url()})), c.outcome) << c.status << " " << c.body;
    }
    EXPECT_EQ(outcome(query({m_unreachable})), "error");
}

TEST_F(UpdateQuery, TwoEndpoints) {
    struct Case {
        const char* what;
        int first_status;
        std::string first_body;
        bool first_unreachable;
        const char* outcome;
        int second_requests;
    };
    const std::string no_version = R"({"url":"https://dl.example/a","signature":"c2ln"})";
    const Case cases[] = {
        {"500 then a description", 500, "", false, "update 0.1.29", 1},
        {"404 then a description", 404, "", false, "update 0.1.29", 1},
        {"unreachable then a description", 0, "", true, "update 0.1.29", 1},
        {"204 never asks the second", 204, "", false, "nothing", 0},
        {"not JSON fails without asking the second", 200, "<html>", false, "error", 0},
        {"JSON without version asks the second", 200, no_version, false, "update 0.1.29", 1},
        {"a description stops the asking", 200, DESCRIPTION, false, "update 0.1.29", 0},
    };
    for (const Case& c : cases) {
        Endpoint first(c.first_status, c.first_body);
        Endpoint second(200, DESCRIPTION);
        EXPECT_EQ(outcome(query({c.first_unreachable ? m_unreachable : first.url(), second.url()})), c.outcome)
            << c.what;
        EXPECT_EQ(second.requests(), c.second_requests) << c.what;
    }
}

TEST_F(UpdateQuery, TheLastErrorIsTheOneReported) {
    Endpoint invalid(200, R"({"version":"0.1"})");
    Endpoint missing(404, "");
    // Failed requests and invalid descriptions are remembered; a status outside 200 to 299
    // leaves the last error as it was.
    Result<std::optional<UpdateDescription>> result = query({invalid.url(), missing.url()});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("invalid update description"), std::string::npos);

    result = query({invalid.url(), m_unreachable});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("failed"), std::string::npos) << result.error().message;

    Endpoint also_missing(500, "");
    result = query({missing.url(), also_missing.url()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no update endpoint answered with an update description");
}

TEST_F(UpdateQuery, A204AfterAFailureStillMeansNoUpdate) {
    Endpoint none(204, "");
    EXPECT_EQ(outcome(query({m_unreachable, none.url()})), "nothing");
}

TEST_F(UpdateQuery, AnInstallerForNeitherTargetFailsEvenWhenNotNewer) {
    Endpoint endpoint(200, R"({"version":"0.1.20","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"c2ln"}}})");
    EXPECT_EQ(outcome(query({endpoint.url()})), "error");
}

TEST_F(UpdateQuery, TheRequestCarriesTheProductTokenAndAccept) {
    Endpoint endpoint(204, "");
    ASSERT_EQ(outcome(query({endpoint.url()})), "nothing");
    httplib::Request request = endpoint.last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.get_header_value("User-Agent"), UPDATER_PRODUCT_TOKEN);
    EXPECT_EQ(request.get_header_value("Accept"), "application/json");
    EXPECT_EQ(request.get_header_value_count("Accept"), 1u);
    EXPECT_TRUE(request.body.empty());
}

TEST_F(UpdateQuery, TheUpdatersOwnAcceptHeaderReplacesTheDefault) {
    Endpoint endpoint(204, "");
    Updater updater = test::make_updater({endpoint.url()}, test::HttpsServer::ca_file());
    updater.request_headers = {{"accept", "application/vnd.velko+json"}, {"X-Channel", "beta"}};
    ASSERT_TRUE(query_update_endpoint(updater));
    httplib::Request request = endpoint.last();
    EXPECT_EQ(request.get_header_value("Accept"), "application/vnd.velko+json");
    EXPECT_EQ(request.get_header_value_count("Accept"), 1u);
    EXPECT_EQ(request.get_header_value("X-Channel"), "beta");
}

TEST_F(UpdateQuery, PlaceholdersInPathAndQueryAreReplaced) {
    Endpoint endpoint(204, "");
    ASSERT_EQ(outcome(query({endpoint.url("/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}&v={{current_version}}")})),
              "nothing");
    httplib::Request request = endpoint.last();
    EXPECT_EQ(request.path, "/windows/x86_64/0.1.28");
    EXPECT_EQ(request.get_param_value("k"), "nsis");
    EXPECT_EQ(request.get_param_value("v"), "0.1.28");
}

TEST_F(UpdateQuery, TheDescriptionRecord) {
    Endpoint endpoint(200, DESCRIPTION);
    Result<std::optional<UpdateDescription>> result = query({endpoint.url()});
    ASSERT_TRUE(result && *result) << outcome(result);
    const UpdateDescription& description = **result;
    EXPECT_EQ(description.version, "0.1.29");
    EXPECT_EQ(description.current_version, "0.1.28");
    EXPECT_EQ(description.target, "windows");
    ASSERT_TRUE(description.date);
    EXPECT_EQ(description.date->text, "2024-05-01T10:00:00Z");
    EXPECT_EQ(description.notes, "Fixes.");
    EXPECT_EQ(description.download_url.href(), "https://dl.example/velko-0.1.29.exe");
    EXPECT_EQ(description.signature, "c2ln");
    EXPECT_EQ(description.raw, Json::parse(DESCRIPTION));
    EXPECT_EQ(description.raw["version"], "v0.1.29");
    EXPECT_EQ(description.settings.pubkey, test::trusted_key().public_key_text());
    EXPECT_EQ(description.installation.application_name, "Velko Email");
    EXPECT_EQ(description.installation.version, "0.1.29");
    EXPECT_EQ(description.installation.program_args, std::vector<std::string>{"/usr/bin/velko-email"});
}

TEST_F(UpdateQuery, TheCertificateIsCheckedAgainstTheTrustedAuthorities) {
    Endpoint endpoint(200, DESCRIPTION);
    // Without the tests' CA the server's certificate is not trusted.
    Result<std::optional<UpdateDescription>> result =
        query_update_endpoint(test::make_updater({endpoint.url()}, ""));
    EXPECT_FALSE(result);
    EXPECT_EQ(endpoint.requests(), 0);
}

TEST_F(UpdateQuery, AMissingCaFileFailsTheQuery) {
    Endpoint endpoint(200, DESCRIPTION);
    EXPECT_FALSE(query_update_endpoint(test::make_updater({endpoint.url()}, "/nonexistent/ca.pem")));
    EXPECT_EQ(endpoint.requests(), 0);
}

TEST_F(UpdateQuery, RedirectsUpToTenAreFollowed) {
    test::HttpsServer server;
    std::atomic<int> final_requests{0};
    server.server().Get(R"(/r/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        int left = std::stoi(request.matches[1]);
        if (left == 0) {
            ++final_requests;
            response.set_content(DESCRIPTION, "application/json");
        } else {
            response.set_redirect("/r/" + std::to_string(left - 1));
        }
    });
    server.start();
    EXPECT_EQ(outcome(query({server.base_url() + "/r/10"})), "update 0.1.29");
    EXPECT_EQ(outcome(query({server.base_url() + "/r/11"})), "error");
    EXPECT_EQ(final_requests.load(), 1);
}

TEST_F(UpdateQuery, ADescriptionLongerThanTheLimitIsRefused) {
    std::string padded = DESCRIPTION;
    padded.insert(1, R"("padding":")" + std::string(5 * 1024 * 1024, 'x') + R"(",)");
    Endpoint endpoint(200, padded);
    Endpoint second(200, DESCRIPTION);
    // A body that cannot be read ends the query; the second endpoint is not asked.
    EXPECT_EQ(outcome(query({endpoint.url(), second.url()})), "error");
    EXPECT_EQ(second.requests(), 0);
}

}  // namespace
}  // namespace velko::updater
