#include "services/updater/extra_ca.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

namespace velko::updater {
namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

}  // namespace

struct ExtraCertificates::Certs {
    std::vector<std::unique_ptr<X509, X509Deleter>> list;
};

ExtraCertificates::ExtraCertificates(std::unique_ptr<Certs> certs) : m_certs(std::move(certs)) {}
ExtraCertificates::~ExtraCertificates() = default;

Result<std::shared_ptr<const ExtraCertificates>> ExtraCertificates::load(const std::string& pem_file) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(pem_file.c_str(), "r"));
    if (!bio) {
        ERR_clear_error();
        return make_error("cannot read the trusted certificate file " + pem_file);
    }
    auto certs = std::make_unique<Certs>();
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certs->list.emplace_back(cert);
    }
    // Reading stops with an "end of data" error, which is expected.
    ERR_clear_error();
    if (certs->list.empty()) return make_error("no certificate in " + pem_file);
    return std::shared_ptr<const ExtraCertificates>(new ExtraCertificates(std::move(certs)));
}

void ExtraCertificates::add_to(void* ssl_ctx) const {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (const auto& cert : m_certs->list) {
        // A certificate the store already holds is refused harmlessly.
        X509_STORE_add_cert(store, cert.get());
    }
    ERR_clear_error();
}

}  // namespace velko::updater
