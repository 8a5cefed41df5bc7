#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace velko::test {

// A plain-HTTP server on 127.0.0.1 that answers with whatever bytes a test writes, for answers
// no well-behaved server library sends: odd Content-Length values, bodies that stop half-way,
// heads followed by a stall. Each connection runs the handler on a thread of its own.
class RawHttpServer {
public:
    class Connection {
    public:
        Connection(int fd, RawHttpServer& server) : m_fd(fd), m_server(server) {}
        const std::string& request() const { return m_request; }
        // False once the client has gone away.
        bool send(std::string_view bytes) {
            while (!bytes.empty()) {
                ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0) return false;
                m_sent += static_cast<size_t>(sent);
                bytes.remove_prefix(static_cast<size_t>(sent));
            }
            return true;
        }
        size_t sent() const { return m_sent; }
        // Holds the connection open, sending nothing, until the server stops.
        void stall() { m_server.wait_for_stop(); }
        bool read_request() {
            char buffer[4096];
            while (m_request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (got <= 0) return false;
                m_request.append(buffer, static_cast<size_t>(got));
            }
            return true;
        }

    private:
        int m_fd;
        RawHttpServer& m_server;
        std::string m_request;
        size_t m_sent = 0;
    };
    using Handler = std::function<void(Connection&)>;

    explicit RawHttpServer(Handler handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    ~RawHttpServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        }
        m_stopped.notify_all();
        m_acceptor.join();
        for (std::thread& worker : m_workers) worker.join();
        ::close(m_listener);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    int connections() const { return m_connections.load(); }

    void wait_for_stop() {
        std::unique_lock lock(m_mutex);
        m_stopped.wait(lock, [this] { return m_stopping; });
    }

private:
    void accept_loop() {
        while (true) {
            pollfd waiting{m_listener, POLLIN, 0};
            int ready = ::poll(&waiting, 1, 50);
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            if (ready <= 0) continue;
            int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            ++m_connections;
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        Connection connection(fd, *this);
        if (connection.read_request()) m_handler(connection);
        std::lock_guard lock(m_mutex);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        m_open.remove(fd);
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::list<std::thread> m_workers;
    std::list<int> m_open;
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

}  // namespace velko::test
