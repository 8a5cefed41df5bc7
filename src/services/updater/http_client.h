#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace velko::updater {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (compared without regard to ASCII case), if any.
const std::string* find_header(const HeaderList& headers, std::string_view name);

inline constexpr uint64_t DEFAULT_MAX_INSTALLER_BYTES = uint64_t{1} << 30;

// What keeps a misbehaving server from hanging or exhausting the program. None of these is near
// what a genuine installer of a few hundred MiB on a slow line needs.
struct HttpLimits {
    // From the start of the request until the TLS handshake is done.
    std::chrono::milliseconds connect_timeout{30'000};
    // A transfer that receives fewer than `stall_bytes_per_second` on average over this long
    // fails; it catches a server that stops sending in the middle.
    std::chrono::seconds stall_time{30};
    long stall_bytes_per_second = 1;
    // At most this many redirects are followed; one more fails the request.
    long max_redirects = 10;
    // The update description is small; a longer body is refused before it fills memory.
    std::size_t max_description_bytes = 4 * 1024 * 1024;
    // An installer is held whole in memory, which is committed as soon as its length is
    // announced; a longer announcement, or more bytes than this, fails the download first.
    uint64_t max_installer_bytes = DEFAULT_MAX_INSTALLER_BYTES;
};

// How every client of the updater is made. The program fills it once; tests shorten the limits
// and name their own certificate authority.
struct HttpClientOptions {
    std::string user_agent;
    // A PEM file whose certificates are trusted besides the system's; "" for none. Certificate
    // and host-name checks are never turned off.
    std::string extra_ca_file;
    HttpLimits limits;
    // The largest chunk the client hands over at once.
    long receive_buffer_bytes = 256 * 1024;
};

// Per-request network settings that an update description carries; none is set by this program.
struct NetworkOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    bool no_proxy = false;
};

struct ResponseHead {
    long status = 0;
    HeaderList headers;  // the final response's, in the order received
};

// What the caller does with a response once its head is known.
enum class BodyDecision { Read, Skip };

struct HttpExchange {
    // Called once, with the head of the final response (after redirects).
    std::function<BodyDecision(const ResponseHead&)> on_head;
    // Called for each chunk of the body as it arrives; an error ends the transfer with it.
    std::function<Status(std::span<const uint8_t>)> on_chunk;
};

struct HttpOutcome {
    std::optional<ResponseHead> head;  // set once the final response's head has arrived
    std::optional<Error> error;        // the request or the body failed
};

class HttpClient {
public:
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    // A GET of `url` with `headers` and no body. The body is read only when on_head says so.
    HttpOutcome get(const Url& url, const HeaderList& headers, HttpExchange& exchange);

    struct State;

private:
    explicit HttpClient(std::unique_ptr<State> state);
    friend Result<HttpClient> new_http_client(const HttpClientOptions&, const NetworkOptions&);
    std::unique_ptr<State> m_state;
};

// A client that follows redirects, checks certificates and host names, takes the proxy from the
// environment unless `network` names one, and applies the limits. Fails when the extra CA file
// cannot be read.
Result<HttpClient> new_http_client(const HttpClientOptions& options, const NetworkOptions& network);

}  // namespace velko::updater
