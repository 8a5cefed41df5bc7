#include "services/updater/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "base/panic.h"
#include "base/text.h"
#include "services/updater/extra_ca.h"

namespace velko::updater {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name)) return &value;
    }
    return nullptr;
}

struct HttpClient::State {
    CurlHandle curl;
    std::shared_ptr<const ExtraCertificates> extra_ca;
    char error_text[CURL_ERROR_SIZE] = {};

    // The transfer under way.
    HttpExchange* exchange = nullptr;
    ResponseHead current;
    std::optional<ResponseHead> delivered;
    bool skipped = false;
    std::optional<Error> chunk_error;
    // An exception (a panic) that left a callback, raised again once libcurl has returned.
    std::exception_ptr callback_exception;

    void reset(HttpExchange& next) {
        exchange = &next;
        current = {};
        delivered.reset();
        skipped = false;
        chunk_error.reset();
        callback_exception = nullptr;
        error_text[0] = '\0';
    }

    // Hands the head to the caller; false when the caller wants no body, which stops the
    // transfer before any of the body is taken.
    bool deliver_head() {
        delivered = current;
        if (exchange->on_head(current) == BodyDecision::Skip) {
            skipped = true;
            return false;
        }
        return true;
    }

    bool on_header_line(std::string_view raw) {
        if (delivered) return true;  // trailers after a chunked body
        if (raw.starts_with("HTTP/")) {
            current = {};
            return true;
        }
        std::string_view line = without_line_end(raw);
        if (line.empty()) return on_end_of_head();
        if (is_blank(line.front())) {
            // An obsolete folded line continues the previous header's value.
            if (!current.headers.empty()) {
                current.headers.back().second += ' ';
                current.headers.back().second += trim_blanks(line);
            }
            return true;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        current.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_blanks(line.substr(colon + 1))));
        return true;
    }

    bool on_end_of_head() {
        long code = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
        current.status = code;
        // An informational answer or a redirect that libcurl follows is not the final response.
        // Should libcurl not follow a redirect after all, its body or the end of the transfer
        // delivers this head instead.
        bool interim = code / 100 == 1 || (code / 100 == 3 && find_header(current.headers, "location"));
        return interim ? true : deliver_head();
    }

    bool on_chunk(std::span<const uint8_t> chunk) {
        if (!delivered && !deliver_head()) return false;
        Status taken = exchange->on_chunk(chunk);
        if (!taken) {
            chunk_error = taken.error();
            return false;
        }
        return true;
    }
};

namespace {

// libcurl stops the transfer when a header or write callback takes fewer bytes than it was given.
// An exception in a callback stops it the same way and is raised again after curl_easy_perform.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
    size_t length = size * count;
    auto& state = *static_cast<HttpClient::State*>(user);
    bool keep_going = false;
    if (!run_keeping_exception(state.callback_exception,
                               [&] { keep_going = state.on_header_line(std::string_view(data, length)); })) {
        return 0;
    }
    return keep_going ? length : 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
    size_t length = size * count;
    auto& state = *static_cast<HttpClient::State*>(user);
    bool keep_going = false;
    if (!run_keeping_exception(state.callback_exception, [&] {
            keep_going = state.on_chunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), length));
        })) {
        return 0;
    }
    return keep_going ? length : 0;
}

CURLcode ssl_ctx_callback(CURL*, void* ssl_ctx, void* user) {
    auto& state = *static_cast<HttpClient::State*>(user);
    if (!run_keeping_exception(state.callback_exception, [&] { state.extra_ca->add_to(ssl_ctx); })) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    return CURLE_OK;
}

Status check(CURLcode code, const char* what) {
    if (code == CURLE_OK) return Ok{};
    return make_error(std::string("cannot set up the HTTP client (") + what + "): " +
                      curl_easy_strerror(code));
}

Status configure(CURL* curl, HttpClient::State& state, const HttpClientOptions& options,
                 const NetworkOptions& network) {
    const HttpLimits& limits = options.limits;
    Status steps[] = {
        check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "signals"),
        check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, state.error_text), "error text"),
        check(curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str()), "user agent"),
        check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"), "protocols"),
        check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "redirect protocols"),
        check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "redirects"),
        check(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects), "redirect limit"),
        check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "certificate check"),
        check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "host name check"),
        check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())),
              "connect time-out"),
        check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second), "stall limit"),
        check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_time.count())),
              "stall time"),
        // A proxy's answer to CONNECT is not the server's response.
        check(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L), "proxy headers"),
        check(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, options.receive_buffer_bytes), "buffer"),
        check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback), "head"),
        check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state), "head"),
        check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback), "body"),
        check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state), "body"),
    };
    for (Status& step : steps) {
        if (!step) return step;
    }
    if (network.timeout) {
        if (Status s = check(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(network.timeout->count())),
                             "time-out");
            !s) {
            return s;
        }
    }
    // Without either, libcurl takes the proxy from the environment.
    if (network.no_proxy || network.proxy) {
        const char* proxy = network.no_proxy ? "" : network.proxy->c_str();
        if (Status s = check(curl_easy_setopt(curl, CURLOPT_PROXY, proxy), "proxy"); !s) return s;
    }
    if (state.extra_ca) {
        Status a = check(curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, ssl_ctx_callback), "trusted certificates");
        if (!a) return a;
        return check(curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &state), "trusted certificates");
    }
    return Ok{};
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Result<HttpClient> new_http_client(const HttpClientOptions& options, const NetworkOptions& network) {
    init_curl_once();
    auto state = std::make_unique<HttpClient::State>();
    if (!options.extra_ca_file.empty()) {
        auto certs = ExtraCertificates::load(options.extra_ca_file);
        if (!certs) return certs.error();
        state->extra_ca = std::move(certs).value();
    }
    state->curl.reset(curl_easy_init());
    if (!state->curl) return make_error("cannot make an HTTP client");
    if (Status set_up = configure(state->curl.get(), *state, options, network); !set_up) {
        return set_up.error();
    }
    return HttpClient(std::move(state));
}

HttpOutcome HttpClient::get(const Url& url, const HeaderList& headers, HttpExchange& exchange) {
    State& state = *m_state;
    state.reset(exchange);
    HeaderSlist list;
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return HttpOutcome{.head = std::nullopt, .error = make_error("out of memory")};
        list.release();
        list.reset(longer);
    }
    CURL* curl = state.curl.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.href().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // Out of libcurl's frames now, a panic from a callback goes on to end this thread or task.
    if (state.callback_exception) std::rethrow_exception(std::exchange(state.callback_exception, nullptr));

    // A body-less final response that looked like a redirect libcurl did not follow.
    if (code == CURLE_OK && !state.delivered && state.current.status != 0) state.deliver_head();

    HttpOutcome outcome{.head = state.delivered, .error = std::nullopt};
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && state.skipped)) return outcome;
    if (state.chunk_error) {
        outcome.error = state.chunk_error;
    } else {
        std::string detail = state.error_text[0] != '\0' ? state.error_text : curl_easy_strerror(code);
        outcome.error = make_error("request to " + url.href() + " failed: " + detail);
    }
    return outcome;
}

}  // namespace velko::updater
