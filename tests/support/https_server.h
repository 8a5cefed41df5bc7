#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace velko::test {

// An HTTPS server on 127.0.0.1 with the local test CA's certificate (build-certs/), on a port
// the system picks. Handlers are registered on server() before start(); stop() (or the
// destructor) ends it.
class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    httplib::SSLServer& server() { return *m_server; }
    void start();
    // The same on a fixed port, for a client whose address is built in (the program's sign-in
    // page is https://localhost:47443/signin in the test configuration).
    void start_on_port(int port);
    void stop();

    int port() const { return m_port; }
    // "https://localhost:<port>" (the certificate names localhost and 127.0.0.1).
    std::string base_url() const;

    static std::string ca_file();
    static std::string cert_file();
    static std::string key_file();

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The same with a plain-HTTP server, for tests that need an http endpoint.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return m_server; }
    void start();
    void stop();
    int port() const { return m_port; }
    std::string base_url() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace velko::test
