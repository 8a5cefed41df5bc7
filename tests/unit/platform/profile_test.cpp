#include <cstdlib>
#include <thread>

#include "unit/platform/page_server.h"

namespace velko::test {
namespace {

using platform::PageLoadStage;

const std::map<std::string, std::string> pages = {
    {"/page", "<!doctype html><script>fetch('/report?page=loaded')</script>"},
    {"/set", "<!doctype html><p>set"},
    {"/check", "<!doctype html><p>check"},
};

// A certificate authority other than the local test CA, and a localhost certificate from it,
// made for this test only.
struct OtherAuthority {
    explicit OtherAuthority(const TempFolder& folder)
        : key(folder.file("other-server.key")), cert(folder.file("other-server.pem")) {
        std::string dir = folder.path();
        std::string script =
            "set -e; cd '" + dir + "';"
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Other Test CA'"
            " -keyout other-ca.key -out other-ca.pem"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign;"
            "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost"
            " -keyout other-server.key -out other-server.csr;"
            "printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > other-server.ext;"
            "openssl x509 -req -in other-server.csr -CA other-ca.pem -CAkey other-ca.key"
            " -CAcreateserial -days 2 -extfile other-server.ext -out other-server.pem";
        std::string command = "bash -c \"" + script + "\" >/dev/null 2>&1";
        ok = std::system(command.c_str()) == 0;
    }
    std::string key;
    std::string cert;
    bool ok = false;
};

// An HTTPS server on loopback with the other authority's certificate; it counts requests.
class OtherServer {
public:
    explicit OtherServer(const OtherAuthority& authority)
        : m_server(authority.cert.c_str(), authority.key.c_str()) {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            requested.add(request.path);
            response.set_content(pages.at("/page"), "text/html");
        });
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~OtherServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(m_port) + path;
    }
    Reports requested;

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

class GtkProfileTest : public DesktopTest {
protected:
    // Opens a window on `url` and pumps until its page has finished loading or failed.
    std::unique_ptr<platform::NativeWindow> load(platform::WindowSpec window_spec, bool* finished) {
        *finished = false;
        window_spec.handlers.on_page_load = [finished, url = window_spec.url](PageLoadStage stage,
                                                                const std::string& at) {
            if (stage == PageLoadStage::Finished && at == url) *finished = true;
        };
        auto made = platform->create_window(std::move(window_spec));
        EXPECT_TRUE(made.ok()) << made.error().message;
        if (!made.ok()) return nullptr;
        made.value()->show();
        EXPECT_TRUE(pump_until([finished] { return *finished; }));
        return std::move(made.value());
    }
};

TEST_F(GtkProfileTest, TheExtraAuthorityAdmitsItsOwnCertificatesAndNoOthers) {
    OtherAuthority other(folders);
    ASSERT_TRUE(other.ok) << "openssl could not make the other authority";
    OtherServer untrusted(other);

    struct Case {
        const char* name;
        bool extra_ca;
        bool to_trusted;
        bool loads;
    };
    const Case cases[] = {
        {"test CA page with the test CA added", true, true, true},
        {"other CA page with the test CA added", true, false, false},
        {"test CA page without an added CA", false, true, false},
    };
    for (const Case& c : cases) {
        PageServer trusted(pages);
        auto window_spec = window_on(c.to_trusted ? trusted.url("/page") : untrusted.url("/page"),
                              c.name);
        if (c.extra_ca) window_spec.extra_ca_file = HttpsServer::ca_file();
        bool finished = false;
        auto window = load(std::move(window_spec), &finished);
        ASSERT_TRUE(window) << c.name;
        if (c.loads) {
            EXPECT_TRUE(pump_until([&] { return trusted.reports.contains("page=loaded"); }))
                << c.name;
        } else {
            EXPECT_TRUE(c.to_trusted ? !trusted.requested.contains("/page")
                                     : !untrusted.requested.contains("/page"))
                << c.name << ": the page must not have been asked for";
        }
    }
}

TEST_F(GtkProfileTest, CookiesPersistInTheProfileFolderAcrossWebContexts) {
    Reports cookies;
    PageServer server(pages, [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/set") {
            response.set_header("Set-Cookie", "velko=kept; Max-Age=3600; Path=/; Secure");
        }
        if (request.path == "/check") cookies.add(request.get_header_value("Cookie"));
    });
    auto on = [&](const std::string& path, const std::string& profile) {
        auto window_spec = window_on(server.url(path), profile);
        window_spec.extra_ca_file = HttpsServer::ca_file();
        return window_spec;
    };

    bool finished = false;
    {
        auto writer = platform::make_desktop_platform();
        ASSERT_TRUE(writer->init().ok());
        std::swap(writer, platform);
        auto window = load(on("/set", "kept"), &finished);
        ASSERT_TRUE(pump_until([&] { return server.requested.contains("/set") && finished; }))
            << "asked for: " << ::testing::PrintToString(server.requested.all()) << ", finished: " << finished;
        window.reset();
        std::swap(writer, platform);
    }  // the first platform and its web context are gone here
    gchar* stored = nullptr;
    gsize stored_size = 0;
    ASSERT_TRUE(g_file_get_contents(folders.file("kept/cookies.sqlite").c_str(), &stored,
                                    &stored_size, nullptr));
    std::string jar(stored, stored_size);
    g_free(stored);
    EXPECT_NE(jar.find("velko"), std::string::npos) << "the cookie is in the folder's store";

    auto reader = load(on("/check", "kept"), &finished);
    ASSERT_TRUE(pump_until([&] { return cookies.all().size() == 1; }));
    auto stranger = load(on("/check", "elsewhere"), &finished);
    ASSERT_TRUE(pump_until([&] { return cookies.all().size() == 2; }));
    EXPECT_EQ(cookies.all(), (std::vector<std::string>{"velko=kept", ""}));
}

}  // namespace
}  // namespace velko::test
