// The program's side of the navigation guard's line to the web processes, through a real
// connection to the guard's socket: what it answers, and when it cuts a peer off.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/navigation_guard.h"

namespace velko::platform::gtk {
namespace {

struct Exchange {
    const char* name;
    const char* sent;      // "{token}" stands for the run's token
    const char* answered;  // everything the guard sends back
    bool cut_off;          // the guard closes the connection after it
    std::vector<std::string> asked;  // the addresses put to the page's question
};

// What comes back for `text` on a new connection, and whether the guard closed it. This thread
// runs the guard's main loop meanwhile. It reads until the guard closes the line or, when
// `answer_size` bytes are expected on a line that stays open, until they have come and a while
// longer; 10 s at most.
struct Reply {
    std::string text;
    bool closed = false;
};

Reply exchange(const NavigationGuard& guard, const std::string& text, std::size_t answer_size, bool until_closed) {
    Reply reply;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, guard.socket_path().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::chrono::steady_clock::time_point> whole_at;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        char buffer[256];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) {
            reply.closed = true;
            break;
        }
        if (got > 0) {
            reply.text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (!until_closed && reply.text.size() >= answer_size) {
            if (!whole_at) whole_at = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *whole_at > std::chrono::milliseconds(200)) break;
        }
        g_usleep(1000);
    }
    ::close(fd);
    return reply;
}

TEST(NavigationGuard, AnswersItsPeersQuestionsAndCutsOffAnyOtherLine) {
    const std::vector<Exchange> exchanges = {
        {"allowed", "{token}\n7 https://service.example/a\n", "1\n", false, {"https://service.example/a"}},
        {"refused", "{token}\n7 https://elsewhere.example/\n", "0\n", false, {"https://elsewhere.example/"}},
        {"two in turn", "{token}\n7 https://service.example/a\n7 https://elsewhere.example/ b\n", "1\n0\n", false,
         {"https://service.example/a", "https://elsewhere.example/ b"}},
        {"a page the program does not judge loads", "{token}\n8 https://elsewhere.example/\n", "1\n", false, {}},
        {"the page's scripts", "{token}\nscripts 7\n", "2\n6\none();9\ntwo(\"x\");", false, {}},
        {"no scripts for another page", "{token}\nscripts 8\n", "0\n", false, {}},
        {"the wrong token", "not-the-token\n7 https://service.example/a\n", "", true, {}},
        {"a question before the token", "7 https://service.example/a\n{token}\n", "", true, {}},
        {"no address", "{token}\n7\n", "", true, {}},
        {"an empty address", "{token}\n7 \n", "", true, {}},
        {"a page that is no number", "{token}\nseven https://service.example/a\n", "", true, {}},
        {"a negative page", "{token}\n-7 https://service.example/a\n", "", true, {}},
        {"scripts of no number", "{token}\nscripts seven\n", "", true, {}},
        {"an answer, then a line that is none", "{token}\n7 https://service.example/a\nhello\n", "1\n", true,
         {"https://service.example/a"}},
    };
    Result<std::shared_ptr<NavigationGuard>> started = NavigationGuard::start();
    ASSERT_TRUE(started) << started.error().message;
    NavigationGuard& guard = **started;
    std::vector<std::string> asked;
    guard.add_page(7, [&asked](const std::string& url) {
        asked.push_back(url);
        return url.starts_with("https://service.example/");
    }, {"one();", "two(\"x\");"});

    for (const Exchange& e : exchanges) {
        asked.clear();
        std::string sent = e.sent;
        for (std::size_t at; (at = sent.find("{token}")) != std::string::npos;) sent.replace(at, 7, guard.token());
        Reply reply = exchange(guard, sent, std::strlen(e.answered), e.cut_off);
        EXPECT_EQ(reply.text, e.answered) << e.name;
        EXPECT_EQ(reply.closed, e.cut_off) << e.name;
        EXPECT_EQ(asked, e.asked) << e.name;
    }
}

}  // namespace
}  // namespace velko::platform::gtk
