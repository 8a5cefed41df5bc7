#include "services/updater/download.h"

#include <memory>

#include "services/updater/signature.h"

namespace velko::updater {
namespace {

bool is_visible_or_tab(char c) { return c == '\t' || (c >= 0x21 && c <= 0x7E); }

// The state of one download while its body arrives.
struct Receiver {
    const PieceCallback& on_piece;
    std::optional<uint64_t> total;
    ContentBuffer content;
    std::unique_ptr<ContentHasher> hasher;  // set when the signature hashes the content first

    Status take(std::span<const uint8_t> piece) {
        if (hasher) hasher->update(piece);
        on_piece(piece.size(), total);
        return content.append(piece);
    }
};

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
    for (char c : value) {
        if (!is_visible_or_tab(c)) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<uint64_t>(c - '0');
        if (length > (UINT64_MAX - digit) / 10) return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

Result<ContentBuffer> download_update(const UpdateDescription& description, const PieceCallback& on_piece) {
    Result<HttpClient> client = new_http_client(description.client, description.network);
    if (!client) return client.error();

    Receiver receiver{.on_piece = on_piece, .total = std::nullopt, .content = {}, .hasher = nullptr};
    // Hashing each piece as it arrives gives the digest the whole content gives, without a
    // second pass over a few hundred MiB.
    if (signature_is_prehashed(description.signature)) receiver.hasher = std::make_unique<ContentHasher>();
    std::optional<long> refused_status;
    HttpExchange exchange{
        .on_head = [&](const ResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                refused_status = head.status;
                return BodyDecision::Skip;
            }
            if (const std::string* length = find_header(head.headers, "Content-Length")) {
                receiver.total = parse_content_length(*length);
            }
            if (receiver.total) receiver.content.reserve(*receiver.total);
            return BodyDecision::Read;
        },
        .on_piece = [&](std::span<const uint8_t> piece) { return receiver.take(piece); },
    };
    HeaderList headers = description.request_headers;
    if (!find_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
    HttpOutcome outcome = client->get(description.download_url, headers, exchange);
    if (refused_status) {
        return make_error("the installer download was answered with status " + std::to_string(*refused_status));
    }
    if (outcome.error) return *outcome.error;
    if (!outcome.head) return make_error("the installer download got no response");

    std::optional<Blake2bDigest> digest;
    if (receiver.hasher) digest = receiver.hasher->finish();
    Status verified = verify_update_signature(receiver.content.bytes(), digest, description.signature,
                                              description.settings.pubkey, description.version,
                                              description.settings.require_signed_version);
    if (!verified) return verified.error();
    return std::move(receiver.content);
}

}  // namespace velko::updater
