/*
 * Turns a request on the bridge's scheme into a PageCall, and a command's outcome or a refusal
 * into a scheme response. read_request scans the headers once with find_bridge_headers. It then
 * checks the content type, invoke key, Origin, callback id and error id in that order, reads the
 * body last, and returns the error of the first step that fails. read_scheme_request and
 * SchemeRequestReader::read run the same steps and differ only in how the Origin text becomes a
 * Url; the reader reuses the last one it parsed. Every response built here passes through
 * with_cors.
 */
#include "shell/bridge_request.h"

#include <charconv>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "base/url_encode.h"

namespace velko::shell {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;

// command_answer sets this header to "ok" or "error", and with_cors exposes it to the page's
// script, so both must use this one name.
constexpr const char* RESPONSE_HEADER = "Orvan-Response";

// Lowers byte by byte with ascii_lower, so that media type names such as "Application/JSON"
// compare equal to their lower-case form.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = url_detail::ascii_lower(c);
    return out;
}

// The headers the bridge reads, each the first of its name in the request; null when absent.
// One pass over the request finds them all.
struct BridgeHeaders {
    const std::string* content_type = nullptr;
    const std::string* invoke_key = nullptr;
    const std::string* origin = nullptr;
    const std::string* callback = nullptr;
    const std::string* error = nullptr;
};

// The pointers point into request.headers and stay valid only while `request` lives. Names match
// in any ASCII case, so "ORIGIN" counts as the Origin header.
BridgeHeaders find_bridge_headers(const SchemeRequest& request) {
    BridgeHeaders found;
    // Sets the slot only while it is still null, so with two "Origin" headers the second is
    // ignored.
    auto keep_first = [](const std::string*& slot, const std::string& value) {
        if (!slot) slot = &value;
    };
    for (const auto& [name, value] : request.headers) {
        if (equals_ignoring_ascii_case(name, "content-type")) {
            keep_first(found.content_type, value);
        } else if (equals_ignoring_ascii_case(name, "orvan-invoke-key")) {
            keep_first(found.invoke_key, value);
        } else if (equals_ignoring_ascii_case(name, "origin")) {
            keep_first(found.origin, value);
        } else if (equals_ignoring_ascii_case(name, "orvan-callback")) {
            keep_first(found.callback, value);
        } else if (equals_ignoring_ascii_case(name, "orvan-error")) {
            keep_first(found.error, value);
        }
    }
    return found;
}

// A header value is text when it holds only visible ASCII, blanks and tabs.
bool is_header_text(std::string_view value) {
    // A tab passes, while every other byte below 0x20 (CR, LF, NUL) and every byte from 0x7f up
    // fails, so a value holding UTF-8 text is refused.
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    }
    return true;
}

// The characters allowed in an HTTP token: letters, digits and the listed punctuation, but no
// blank, '/', ';' or '='.
bool is_token_char(unsigned char c) {
    if (url_detail::is_ascii_alpha(c) || url_detail::is_ascii_digit(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    // An empty name is no token, so "/json" and "application/" both fail in media_type_essence.
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

// Trims space, tab, CR and LF from both ends, never from the middle.
std::string_view trim_http_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The essence ("type/subtype", lower case) of a media type, as a MIME type is parsed;
// parameters are not needed and not read.
std::optional<std::string> media_type_essence(std::string_view value) {
    // Only the whole value is trimmed before the slash is sought, so the type keeps any blank
    // before the slash: "text /plain" fails, because "text " holds a space.
    value = trim_http_blanks(value);
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view type = value.substr(0, slash);
    std::string_view rest = value.substr(slash + 1);
    // With no ';' the whole rest is the subtype. Example: " Application/JSON ; charset=utf-8"
    // gives type "Application" and subtype "JSON", and so "application/json".
    std::string_view subtype = trim_http_blanks(rest.substr(0, rest.find(';')));
    if (!is_token(type) || !is_token(subtype)) return std::nullopt;
    return lower(type) + "/" + lower(subtype);
}

std::optional<uint32_t> decimal_u32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The digit check rejects "+5", "-1" and " 5". Leading zeros pass, so "007" is 7.
    for (char c : text) {
        if (!url_detail::is_ascii_digit(c)) return std::nullopt;
    }
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow for "4294967296", which then gives nothing rather than a wrapped
    // value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The command name: the request path after its first "/", percent-decoded.
std::string command_from_uri(std::string_view uri) {
    // Without "://" the search starts at 0, so "/ping" gives "ping". A URI with no '/' after its
    // host gives an empty command, which read_request does not refuse.
    size_t start = uri.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    size_t path = uri.find('/', start);
    if (path == std::string_view::npos) return "";
    std::string_view rest = uri.substr(path + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return url_detail::percent_decode(rest);
}

// The two error texts for one header: one for when it is absent, one for when its value is not
// header text.
struct HeaderTexts {
    const char* missing;
    const char* not_text;
};

// The caller may dereference `value` only after this returns Ok.
Status text_header(const std::string* value, HeaderTexts texts) {
    if (!value) return make_error(texts.missing);
    if (!is_header_text(*value)) return make_error(texts.not_text);
    return Ok{};
}

// Example: "42" gives 42, "4x" gives `not_numeric`, and an absent header gives `texts.missing`.
Result<uint32_t> id_header(const std::string* value, HeaderTexts texts, const char* not_numeric) {
    if (Status text = text_header(value, texts); !text) return text.error();
    std::optional<uint32_t> id = decimal_u32(*value);
    if (!id) return make_error(not_numeric);
    return *id;
}

Status read_body(const SchemeRequest& request, const std::string& content_type, PageCall& call) {
    // `content_type` is the lower-cased essence, so this exact comparison also accepts
    // "Application/Octet-Stream; x=1".
    if (content_type == "application/octet-stream") {
        call.payload = CommandBytes(request.body.begin(), request.body.end());
        return Ok{};
    }
    if (content_type == "application/json") {
        // Views the body bytes as characters without copying. The view lives only as long as
        // `request`, which is why the text is copied into payload_json_text below.
        std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        // No body, and "{}" (what the bridge sends for a call without arguments), need no parser.
        if (text.empty() || text == "{}") {
            call.payload = nlohmann::ordered_json::object();
            call.payload_json_text = "{}";
            return Ok{};
        }
        // The parser's own error is handed on unchanged as the text the page receives.
        Result<nlohmann::ordered_json> value = parse_json(text);
        if (!value) return value.error();
        call.payload = std::move(value).value();
        // The original text is kept beside the parsed value for readers that must see a key given
        // twice.
        call.payload_json_text = std::string(text);
        return Ok{};
    }
    // Example: "text/plain" gives "content type text/plain is not implemented".
    return make_error("content type " + content_type + " is not implemented");
}

// Appends to the headers already there, so preflight_answer's Allow-Headers entry is kept.
SchemeResponse with_cors(SchemeResponse response) {
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.headers.emplace_back("Access-Control-Expose-Headers", RESPONSE_HEADER);
    return response;
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The steps of read_scheme_request. `origins` parses the "Origin" header's text.
template <typename OriginParser>
Result<PageCall> read_request(const SchemeRequest& request, OriginParser&& origins) {
    PageCall call;
    call.command = command_from_uri(request.uri);
    const BridgeHeaders found = find_bridge_headers(request);

    // Without a Content-Type header the body is taken as raw bytes; a header that is present but
    // cannot be parsed fails the whole call instead.
    std::string content_type = "application/octet-stream";
    if (found.content_type) {
        std::optional<std::string> essence = media_type_essence(*found.content_type);
        if (!essence) return make_error("unknown content type");
        content_type = *essence;
    }

    // The order of these checks decides which error the page sees: with both the invoke key and
    // Origin missing, it gets the invoke key's.
    if (Status key = text_header(found.invoke_key, {"missing Orvan-Invoke-Key header",
                                                    "Orvan invoke key header value must be a string"});
        !key) {
        return key.error();
    }
    call.invoke_key = *found.invoke_key;

    if (Status origin = text_header(found.origin, {"missing Origin header", "Origin header value must be a string"});
        !origin) {
        return origin.error();
    }
    // `origins` returns nothing for text it cannot parse, and the page then gets a fixed message
    // instead of the parser's.
    std::optional<Url> page = origins(*found.origin);
    if (!page) return make_error("Origin header is not a valid URL");
    call.page_url = std::move(page);

    // Each id must be a decimal from 0 to 4294967295.
    Result<uint32_t> callback = id_header(found.callback,
                                          {"missing Orvan-Callback header",
                                           "Orvan callback header value must be a string"},
                                          "Orvan callback header value must be a numeric string");
    if (!callback) return callback.error();
    call.callback = *callback;

    Result<uint32_t> error = id_header(found.error,
                                       {"missing Orvan-Error header", "Orvan error header value must be a string"},
                                       "Orvan error header value must be a numeric string");
    if (!error) return error.error();
    call.error = *error;

    // The body is read only after every header has passed, so a bad header is reported before any
    // JSON parse error.
    if (Status body = read_body(request, content_type, call); !body) return body.error();

    // Keeps every request header, the bridge's own included and in their original order, for
    // commands that read them, such as the channel service's fetch.
    call.headers = CallHeaders(request.headers);
    return call;
}

// Drops the parse error's text, since read_request gives its own message for an unparsable Origin.
std::optional<Url> parsed_url(const std::string& text) {
    Result<Url> url = parse_url(text);
    if (!url) return std::nullopt;
    return std::move(url).value();
}

}  // namespace

// Parses the Origin on every call.
Result<PageCall> read_scheme_request(const SchemeRequest& request) { return read_request(request, parsed_url); }

Result<PageCall> SchemeRequestReader::read(const SchemeRequest& request) {
    return read_request(request, [this](const std::string& text) -> std::optional<Url> {
        // A new parse happens only for the first call or when the text differs from the last one
        // cached. Two calls with the same Origin parse it once; a third with another Origin
        // replaces the cache.
        if (!m_origin || text != m_origin_text) {
            std::optional<Url> url = parsed_url(text);
            // A failed parse leaves the cache as it was, so the last good origin stays for the
            // next call.
            if (!url) return std::nullopt;
            m_origin_text = text;
            m_origin = std::move(url);
        }
        return m_origin;
    });
}

SchemeResponse preflight_answer() {
    SchemeResponse response{.status = 200};
    // Allows any request header, so the bridge's own Orvan-* headers pass the page's preflight
    // check.
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return with_cors(std::move(response));
}

SchemeResponse method_not_allowed_answer() {
    return with_cors({.status = 405, .content_type = "text/plain",
                      .body = bytes_of("only POST and OPTIONS are allowed")});
}

SchemeResponse failure_answer(const std::string& text) {
    return with_cors({.status = 500, .content_type = "text/plain", .body = bytes_of(text)});
}

SchemeResponse command_answer(const CommandAnswer& answer) {
    // The status stays 200 even for a command's error; the page tells the two apart only by the
    // Orvan-Response header.
    SchemeResponse response{.status = 200};
    response.headers.emplace_back(RESPONSE_HEADER, answer.ok ? "ok" : "error");
    // Raw bytes travel raw only when the command succeeded.
    if (const auto* bytes = std::get_if<CommandBytes>(&answer.value); bytes && answer.ok) {
        response.content_type = "application/octet-stream";
        response.body = *bytes;
    } else if (const auto* bytes_error = std::get_if<CommandBytes>(&answer.value)) {
        // An error is always a JSON value; bytes given as one travel as their numbers.
        response.content_type = "application/json";
        // Example: the bytes {1, 2} become the body "[1,2]".
        response.body = bytes_of(json_text(nlohmann::ordered_json(*bytes_error)));
    } else {
        response.content_type = "application/json";
        response.body = bytes_of(json_text(std::get<nlohmann::ordered_json>(answer.value)));
    }
    return with_cors(std::move(response));
}

SchemeResponse unclaimed_request_answer(const std::string& method) {
    // OPTIONS gets the same preflight answer a claimed request would, so the page's preflight
    // still succeeds and its POST then meets the 500 below.
    if (method == "OPTIONS") return preflight_answer();
    if (method != "POST") return method_not_allowed_answer();
    return failure_answer("failed to acquire webview reference");
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velko::shell
