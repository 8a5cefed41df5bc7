#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace velko::updater {

// Certificates read from a PEM file, added to the system's trusted store of each TLS connection.
// This is how tests and the demo trust their local certificate authority without ever turning
// a certificate check off.
class ExtraCertificates {
public:
    static Result<std::shared_ptr<const ExtraCertificates>> load(const std::string& pem_file);
    ~ExtraCertificates();
    ExtraCertificates(const ExtraCertificates&) = delete;
    ExtraCertificates& operator=(const ExtraCertificates&) = delete;

    // `ssl_ctx` is the OpenSSL SSL_CTX that libcurl is about to use.
    void add_to(void* ssl_ctx) const;

    struct Certs;

private:
    explicit ExtraCertificates(std::unique_ptr<Certs> certs);
    std::unique_ptr<Certs> m_certs;
};

}  // namespace velko::updater
