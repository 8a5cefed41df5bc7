#include "services/updater/download.h"

#include <memory>

#include "services/updater/background_hasher.h"
#include "services/updater/signature.h"

namespace velko::updater {
namespace {

bool is_visible_or_tab(char c) { return c == '\t' || (c >= 0x21 && c <= 0x7E); }

std::string too_large(uint64_t limit) {
    return "more than the " + std::to_string(limit) + " bytes an installer may have";
}

// The state of one download while its body arrives.
struct Receiver {
    const ChunkCallback& on_chunk;
    bool prehashed = false;  // the signature covers the content's digest
    uint64_t limit = 0;      // the most bytes the installer may have
    std::optional<uint64_t> total;
    std::optional<Error> refused;  // the announced length is over the limit
    ContentBuffer content;
    std::unique_ptr<BackgroundHasher> hasher;

    BodyDecision start(const ResponseHead& head) {
        if (const std::string* length = find_header(head.headers, "Content-Length")) {
            total = parse_content_length(*length);
        }
        // Committing follows the announcement, so a server must not be able to announce any
        // amount of memory into use.
        if (total && *total > limit) {
            refused = make_error("the installer download announces " + std::to_string(*total) + " bytes, " +
                                 too_large(limit));
            return BodyDecision::Skip;
        }
        // The announced length only sizes the buffer; a wrong one costs a move later, nothing
        // more. Committing it in calls of a few MiB is far cheaper than a page fault per page,
        // and done on a thread of its own beside the download, the body's first bytes (and
        // the signature's hash, which starts with them) need not wait for all of it.
        if (total) content.reserve(*total, Commit::AheadOfWrites);
        // Hashing each chunk as it arrives gives the digest the whole content gives, without a
        // second pass over a few hundred MiB after the last byte.
        if (prehashed) hasher = std::make_unique<BackgroundHasher>(content.data());
        return BodyDecision::Read;
    }

    Status take(std::span<const uint8_t> chunk) {
        if (chunk.size() > limit - content.size()) {
            return make_error("the installer download sent " + too_large(limit));
        }
        // Growing may move the bytes, which the hashing thread must not be reading then.
        if (hasher && chunk.size() > content.capacity() - content.size()) hasher->detach();
        on_chunk(chunk.size(), total);
        if (Status appended = content.append(chunk); !appended) return appended;
        if (hasher) {
            if (hasher->detached()) {
                hasher->update(chunk);
            } else {
                hasher->publish(content.size());
            }
        }
        return Ok{};
    }

    std::optional<Blake2bDigest> digest() {
        if (!hasher) return std::nullopt;
        return hasher->finish();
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

Result<ContentBuffer> download_update(const UpdateDescription& description, const ChunkCallback& on_chunk) {
    Result<HttpClient> client = new_http_client(description.client, description.network);
    if (!client) return client.error();

    Receiver receiver{.on_chunk = on_chunk,
                      .prehashed = signature_is_prehashed(description.signature),
                      .limit = description.client.limits.max_installer_bytes};
    std::optional<long> refused_status;
    HttpExchange exchange{
        .on_head = [&](const ResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                refused_status = head.status;
                return BodyDecision::Skip;
            }
            return receiver.start(head);
        },
        .on_chunk = [&](std::span<const uint8_t> chunk) { return receiver.take(chunk); },
    };
    HeaderList headers = description.request_headers;
    if (!find_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
    HttpOutcome outcome = client->get(description.download_url, headers, exchange);
    if (refused_status) {
        return make_error("the installer download was answered with status " + std::to_string(*refused_status));
    }
    if (receiver.refused) return *receiver.refused;
    if (outcome.error) return *outcome.error;
    if (!outcome.head) return make_error("the installer download got no response");

    Status verified = verify_update_signature(receiver.content.bytes(), receiver.digest(), description.signature,
                                              description.settings.pubkey, description.version,
                                              description.settings.require_signed_version);
    if (!verified) return verified.error();
    return std::move(receiver.content);
}

}  // namespace velko::updater
