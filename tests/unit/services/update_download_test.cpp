#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <mutex>

#include "base/panic.h"
#include "base/threads.h"
#include "services/updater/download.h"
#include "support/https_server.h"
#include "unit/services/raw_http_server.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

UpdateDescription describe(const std::string& download_url, const std::string& signature,
                           const std::string& version = "0.1.29") {
    Updater updater = test::make_updater({"https://updates.example/latest.json"}, test::HttpsServer::ca_file());
    InstallationContext installation = updater.installation;
    installation.version = version;
    return UpdateDescription{.version = version,
                             .current_version = "0.1.28",
                             .target = "windows",
                             .date = std::nullopt,
                             .notes = std::nullopt,
                             .download_url = test::url(download_url),
                             .signature = signature,
                             .raw = Json::object(),
                             .request_headers = {},
                             .network = {},
                             .client = updater.client,
                             .settings = updater.settings,
                             .installation = installation};
}

UpdateDescription stalling(UpdateDescription description) {
    test::use_short_stall_limit(description.client);
    return description;
}

struct Chunk {
    uint64_t length;
    std::optional<uint64_t> total;
};

// Runs a download and keeps what the chunk callback saw.
struct Download {
    std::vector<Chunk> chunks;
    Result<ContentBuffer> result = make_error("not run");

    explicit Download(const UpdateDescription& description) {
        result = download_update(description, [this](uint64_t length, std::optional<uint64_t> total) {
            chunks.push_back({length, total});
        });
    }
    uint64_t received() const {
        uint64_t sum = 0;
        for (const Chunk& chunk : chunks) sum += chunk.length;
        return sum;
    }
    std::string content() const { return std::string(result->bytes().begin(), result->bytes().end()); }
};

std::string chunked(std::string_view body) {
    std::ostringstream out;
    for (size_t at = 0; at < body.size(); at += 700) {
        std::string_view part = body.substr(at, 700);
        out << std::hex << part.size() << "\r\n" << part << "\r\n";
    }
    out << "0\r\n\r\n";
    return out.str();
}

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override { test::keep_loopback_off_proxy(); }
    const std::string m_installer = test::fixture("installer.exe");
    const std::string m_signature = test::trusted_key().sign(m_installer, "timestamp:1\tversion:0.1.29");
};

TEST(ContentLength, Values) {
    struct Case {
        const char* value;
        std::optional<uint64_t> length;
    };
    const Case cases[] = {
        {"1234", 1234},
        {"+1234", 1234},
        {"0", 0},
        {"00012", 12},
        {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"12 34", std::nullopt},
        {"12\t34", std::nullopt},
        {"0x10", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"++12", std::nullopt},
        {"12\xC3\xA9", std::nullopt},
        {"1,2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST_F(UpdateDownload, TotalLengthFromTheHeader) {
    struct Case {
        const char* header;  // nullptr: no Content-Length header
        std::optional<uint64_t> total;
    };
    // The body is sent chunked, so the header is only the announcement the program reads.
    const Case cases[] = {
        {"Content-Length: 1234", 1234},
        {"Content-Length: +1234", 1234},
        {"Content-Length: 12 34", std::nullopt},
        {"Content-Length: 0x10", std::nullopt},
        {"Content-Length: 18446744073709551616", std::nullopt},
        {"Content-Length: 7\r\nContent-Length: 8", 7},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string header = c.header ? std::string(c.header) + "\r\n" : "";
        test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
            connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + header +
                            "Connection: close\r\n\r\n" + chunked(m_installer));
        });
        Download download(describe(server.url("/velko.exe"), m_signature));
        ASSERT_TRUE(download.result) << (c.header ? c.header : "none") << ": " << download.result.error().message;
        EXPECT_EQ(download.content(), m_installer);
        ASSERT_FALSE(download.chunks.empty());
        for (const Chunk& chunk : download.chunks) EXPECT_EQ(chunk.total, c.total) << (c.header ? c.header : "none");
        EXPECT_EQ(download.received(), m_installer.size());
    }
}

TEST_F(UpdateDownload, AnEmptyOrNegativeContentLengthIsRefusedAsBadFraming) {
    // libcurl reads such a head as a malformed response even beside chunked framing, so these
    // two values end the download instead of only giving no total length.
    for (const char* value : {"", "-5"}) {
        test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
            connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: " + std::string(value) +
                            "\r\n\r\n" + chunked(m_installer));
        });
        Download download(describe(server.url("/velko.exe"), m_signature));
        EXPECT_FALSE(download.result) << value;
        EXPECT_TRUE(download.chunks.empty()) << value;
    }
}

TEST_F(UpdateDownload, ExactLengthAndCloseDelimitedBodies) {
    for (bool announced : {true, false}) {
        test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
            std::string length = announced ? "Content-Length: " + std::to_string(m_installer.size()) + "\r\n" : "";
            connection.send("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + m_installer);
        });
        Download download(describe(server.url("/velko.exe"), m_signature));
        ASSERT_TRUE(download.result) << download.result.error().message;
        EXPECT_EQ(download.content(), m_installer);
        EXPECT_EQ(download.received(), m_installer.size());
        std::optional<uint64_t> expected = announced ? std::optional<uint64_t>(m_installer.size()) : std::nullopt;
        for (const Chunk& chunk : download.chunks) EXPECT_EQ(chunk.total, expected);
    }
}

TEST_F(UpdateDownload, ABodyLongerThanAnnouncedIsKeptWhole) {
    // Chunked framing carries the whole body; the announced length is only what progress uses.
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 100\r\n\r\n" +
                        chunked(m_installer));
    });
    Download download(describe(server.url("/velko.exe"), m_signature));
    ASSERT_TRUE(download.result) << download.result.error().message;
    EXPECT_EQ(download.content(), m_installer);
    EXPECT_GT(download.received(), 100u);
    for (const Chunk& chunk : download.chunks) EXPECT_EQ(chunk.total, 100u);
}

TEST_F(UpdateDownload, BytesBeyondTheFramedLengthAreNotTheInstaller) {
    // Without chunked framing Content-Length ends the body; what follows is not content, so the
    // shortened installer fails its signature.
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + m_installer);
    });
    Download download(describe(server.url("/velko.exe"), m_signature));
    EXPECT_FALSE(download.result);
    EXPECT_EQ(download.received(), 100u);
}

TEST_F(UpdateDownload, ABodyShorterThanAnnouncedFails) {
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_installer.size() + 10) + "\r\n\r\n" +
                        m_installer);
    });
    EXPECT_FALSE(Download(describe(server.url("/velko.exe"), m_signature)).result);
}

TEST_F(UpdateDownload, AServerThatStallsMidBodyFails) {
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_installer.size()) + "\r\n\r\n" +
                        m_installer.substr(0, 500));
        connection.stall();
    });
    Download download(stalling(describe(server.url("/velko.exe"), m_signature)));
    ASSERT_FALSE(download.result);
    EXPECT_EQ(download.received(), 500u);
}

TEST_F(UpdateDownload, AServerThatStallsBeforeItsHeadFails) {
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) { connection.stall(); });
    EXPECT_FALSE(Download(stalling(describe(server.url("/velko.exe"), m_signature))).result);
}

TEST_F(UpdateDownload, AStatusOutside200To299FailsWithoutReadingTheBody) {
    constexpr size_t announced = 256u * 1024 * 1024;
    std::atomic<size_t> sent{0};
    std::optional<Download> download;
    {
        test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
            connection.send("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n");
            const std::string block(64 * 1024, 'x');
            while (connection.sent() < announced && connection.send(block)) {
            }
            sent = connection.sent();
        });
        download.emplace(describe(server.url("/velko.exe"), m_signature));
    }  // the server's end waits for its handler
    ASSERT_FALSE(download->result);
    EXPECT_NE(download->result.error().message.find("404"), std::string::npos);
    EXPECT_TRUE(download->chunks.empty());
    // The server's writes failed once the client had gone: at most what socket buffers hold.
    EXPECT_LT(sent.load(), announced / 8);
}

TEST_F(UpdateDownload, VerifiedContentOverHttps) {
    for (test::SignMode mode : {test::SignMode::Prehashed, test::SignMode::Legacy}) {
        for (const char* comment : {"timestamp:1\tversion:v0.1.29", "timestamp:1\tfile:velko.exe"}) {
            std::string signature = test::trusted_key().sign(m_installer, comment, mode);
            test::HttpsServer server;
            httplib::Request seen;
            server.server().Get("/velko.exe", [&](const httplib::Request& request, httplib::Response& response) {
                seen = request;
                response.set_content(m_installer, "application/octet-stream");
            });
            server.start();
            Download download(describe(server.base_url() + "/velko.exe", signature));
            ASSERT_TRUE(download.result) << comment << ": " << download.result.error().message;
            EXPECT_EQ(download.content(), m_installer);
            server.stop();
            EXPECT_EQ(seen.get_header_value("Accept"), "application/octet-stream");
            EXPECT_EQ(seen.get_header_value("User-Agent"), UPDATER_PRODUCT_TOKEN);
        }
    }
}

TEST_F(UpdateDownload, SignatureFailures) {
    std::string tampered = m_installer;
    tampered[tampered.size() / 2] ^= 0x20;
    struct Case {
        const char* what;
        std::string served;
        std::string signature;
        std::string announced;
    };
    const Case cases[] = {
        {"another key", m_installer, test::other_key().sign(m_installer, "timestamp:1"), "0.1.29"},
        {"a tampered byte", tampered, m_signature, "0.1.29"},
        {"signed for another version", m_installer, m_signature, "0.1.30"},
        {"a signature that is not base64", m_installer, "not base64!", "0.1.29"},
    };
    for (const Case& c : cases) {
        test::HttpServer server;
        server.server().Get("/velko.exe", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(c.served, "application/octet-stream");
        });
        server.start();
        Download download(describe(server.base_url() + "/velko.exe", c.signature, c.announced));
        EXPECT_FALSE(download.result) << c.what;
        // The whole body was received before the check refused it.
        EXPECT_EQ(download.received(), c.served.size()) << c.what;
    }
}

TEST_F(UpdateDownload, RedirectsAreFollowedUpToTen) {
    test::HttpsServer server;
    server.server().Get(R"(/r/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        int left = std::stoi(request.matches[1]);
        if (left == 0) {
            response.set_content(m_installer, "application/octet-stream");
        } else {
            response.set_redirect("/r/" + std::to_string(left - 1));
        }
    });
    server.start();
    Download ten(describe(server.base_url() + "/r/10", m_signature));
    ASSERT_TRUE(ten.result) << ten.result.error().message;
    EXPECT_EQ(ten.content(), m_installer);
    Download eleven(describe(server.base_url() + "/r/11", m_signature));
    EXPECT_FALSE(eleven.result);
    EXPECT_TRUE(eleven.chunks.empty());
}

TEST_F(UpdateDownload, AnInstallerOverTheLimitFails) {
    const size_t size = m_installer.size();
    struct Case {
        const char* what;
        uint64_t limit;
        std::optional<size_t> announced;  // Content-Length beside the chunked body
        const char* error;                // nullptr: the download succeeds
    };
    const std::string below = std::to_string(size - 1);
    const std::string announces = "the installer download announces " + std::to_string(size) + " bytes, more than the " +
                                  below + " bytes an installer may have";
    const std::string sends = "the installer download sent more than the " + below + " bytes an installer may have";
    const Case cases[] = {
        {"exactly the limit", size, size, nullptr},
        {"exactly the limit, not announced", size, std::nullopt, nullptr},
        {"announced over the limit", size - 1, size, announces.c_str()},
        {"sent over the limit, not announced", size - 1, std::nullopt, sends.c_str()},
        {"sent over the limit, announced below it", size - 1, 100, sends.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
            std::string length = c.announced ? "Content-Length: " + std::to_string(*c.announced) + "\r\n" : "";
            connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + length + "\r\n" +
                            chunked(m_installer));
        });
        UpdateDescription description = describe(server.url("/velko.exe"), m_signature);
        description.client.limits.max_installer_bytes = c.limit;
        Download download(description);
        if (!c.error) {
            ASSERT_TRUE(download.result) << download.result.error().message;
            EXPECT_EQ(download.content(), m_installer);
            continue;
        }
        ASSERT_FALSE(download.result);
        EXPECT_EQ(download.result.error().message, c.error);
        // No byte beyond the limit was taken, and none at all after a refused announcement.
        EXPECT_LE(download.received(), c.limit);
        if (c.announced && *c.announced > c.limit) {
            EXPECT_TRUE(download.chunks.empty());
        }
    }
}

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(UpdateDownload, AnAnnouncementOverTheBuiltInLimitTakesNoMemory) {
    // The program's limit is 1 GiB; committing that much would raise this process's peak by as
    // much, so an unchanged peak shows that the refusal came first.
    const uint64_t announced = DEFAULT_MAX_INSTALLER_BYTES + 1;
    test::RawHttpServer server([&](test::RawHttpServer::Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" +
                        m_installer);
    });
    UpdateDescription description = describe(server.url("/velko.exe"), m_signature);
    EXPECT_EQ(description.client.limits.max_installer_bytes, DEFAULT_MAX_INSTALLER_BYTES);
    const long before = peak_resident_kib();
    Download download(description);
    const long after = peak_resident_kib();
    ASSERT_FALSE(download.result);
    EXPECT_EQ(download.result.error().message, "the installer download announces 1073741825 bytes, more than the "
                                                "1073741824 bytes an installer may have");
    EXPECT_TRUE(download.chunks.empty());
    EXPECT_LT(after - before, 256 * 1024);
}

// A server that sends a chunked body without end until the client goes away; `sent` is how much
// it managed.
test::RawHttpServer endless_body(std::atomic<size_t>& sent) {
    return test::RawHttpServer([&sent](test::RawHttpServer::Connection& connection) {
        if (!connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        while (connection.send(chunk)) {
        }
        sent = connection.sent();
    });
}

TEST_F(UpdateDownload, APanicInTheProgressCallbackEndsOnlyTheThreadThatDownloads) {
    std::atomic<size_t> sent{0};
    int calls = 0;
    std::optional<ThreadEnd> end;
    testing::internal::CaptureStderr();
    {
        test::RawHttpServer server = endless_body(sent);
        UpdateDescription description = describe(server.url("/velko.exe"), m_signature);
        Result<Thread> thread = start_thread("update-check", 2 * 1024 * 1024, [&] {
            (void)download_update(description, [&](uint64_t, std::optional<uint64_t>) {
                ++calls;
                panic("the progress handler broke");
            });
        });
        ASSERT_TRUE(thread);
        end = thread->join();
    }  // the server's end waits for its handler
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, ThreadEnd::panicked);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(report.find("thread 'update-check' panicked at tests/unit/services/update_download_test.cpp:"),
              std::string::npos) << report;
    EXPECT_NE(report.find("\nthe progress handler broke\n"), std::string::npos) << report;
    // The transfer stopped with the panic: at most what socket buffers hold was sent after it.
    EXPECT_LT(sent.load(), 64u * 1024 * 1024);
}

TEST_F(UpdateDownload, APanicInAHeadOrBodyHandlerComesBackFromTheRequest) {
    struct Case {
        const char* where;
        bool in_head;
    };
    for (const Case c : {Case{"head", true}, Case{"body", false}}) {
        SCOPED_TRACE(c.where);
        std::atomic<size_t> sent{0};
        test::RawHttpServer server = endless_body(sent);
        Result<HttpClient> client = new_http_client(describe(server.url("/"), m_signature).client, {});
        ASSERT_TRUE(client);
        HttpExchange exchange{
            .on_head = [&](const ResponseHead&) {
                if (c.in_head) panic(std::string("broke in the ") + c.where);
                return BodyDecision::Read;
            },
            .on_chunk = [&](std::span<const uint8_t>) -> Status { panic(std::string("broke in the ") + c.where); },
        };
        try {
            (void)client->get(test::url(server.url("/velko.exe")), {}, exchange);
            ADD_FAILURE() << "the request came back without the panic";
        } catch (const Panic& p) {
            EXPECT_EQ(p.message(), std::string("broke in the ") + c.where);
        }
        // The client stays usable for the next request.
        exchange.on_head = [](const ResponseHead&) { return BodyDecision::Skip; };
        HttpOutcome next = client->get(test::url(server.url("/velko.exe")), {}, exchange);
        EXPECT_FALSE(next.error) << next.error->message;
        ASSERT_TRUE(next.head);
        EXPECT_EQ(next.head->status, 200);
    }
}

TEST_F(UpdateDownload, AnUnreachableServerFails) {
    std::string url;
    {
        test::RawHttpServer server([](test::RawHttpServer::Connection&) {});
        url = server.url("/velko.exe");
    }
    EXPECT_FALSE(Download(describe(url, m_signature)).result);
}

}  // namespace
}  // namespace velko::updater
