#include "services/updater/query.h"

#include "base/json.h"
#include "services/updater/endpoint_address.h"

namespace velko::updater {
namespace {

// What one endpoint gave: go on with the next, or stop with a result.
struct EndpointAnswer {
    enum class Kind { TryNext, NoUpdate, Failed, Described } kind;
    std::optional<Error> error;  // TryNext (when it replaces the last error) and Failed
    std::optional<nlohmann::ordered_json> raw;
    std::optional<AnnouncedUpdate> announced;
};

HeaderList with_accept(const HeaderList& headers, const char* accept) {
    HeaderList out = headers;
    if (!find_header(out, "Accept")) out.emplace_back("Accept", accept);
    return out;
}

EndpointAnswer ask_endpoint(HttpClient& client, const Url& address, const Updater& updater) {
    std::string body;
    std::optional<long> status;
    HttpExchange exchange{
        .on_head = [&](const ResponseHead& head) {
            status = head.status;
            bool read = head.status >= 200 && head.status <= 299 && head.status != 204;
            return read ? BodyDecision::Read : BodyDecision::Skip;
        },
        .on_chunk = [&](std::span<const uint8_t> chunk) -> Status {
            if (chunk.size() > updater.client.limits.max_description_bytes - body.size()) {
                return make_error("the update description from " + address.href() + " is too long");
            }
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return Ok{};
        },
    };
    HttpOutcome outcome = client.get(address, with_accept(updater.request_headers, "application/json"), exchange);
    using Kind = EndpointAnswer::Kind;
    if (!outcome.head) return {Kind::TryNext, outcome.error, std::nullopt, std::nullopt};
    if (*status < 200 || *status > 299) return {Kind::TryNext, std::nullopt, std::nullopt, std::nullopt};
    if (*status == 204) return {Kind::NoUpdate, std::nullopt, std::nullopt, std::nullopt};
    if (outcome.error) return {Kind::Failed, outcome.error, std::nullopt, std::nullopt};

    Result<nlohmann::ordered_json> json = parse_json_strict(body);
    if (!json) {
        return {Kind::Failed, make_error("the answer of " + address.href() + " is not JSON: " + json.error().message),
                std::nullopt, std::nullopt};
    }
    Result<AnnouncedUpdate> announced = read_update_description(*json);
    if (!announced) return {Kind::TryNext, announced.error(), std::nullopt, std::nullopt};
    return {Kind::Described, std::nullopt, std::move(json).value(), std::move(announced).value()};
}

UpdateDescription make_description(const Updater& updater, const AnnouncedUpdate& announced,
                                   InstallerSource source, nlohmann::ordered_json raw) {
    std::string version = format_version(announced.version);
    InstallationContext installation = updater.installation;
    installation.version = version;
    return UpdateDescription{
        .version = version,
        .current_version = format_version(updater.current_version),
        .target = updater.target,
        .date = announced.pub_date,
        .notes = announced.notes,
        .download_url = std::move(source.url),
        .signature = std::move(source.signature),
        .raw = std::move(raw),
        .request_headers = updater.request_headers,
        .network = updater.network,
        .client = updater.client,
        .settings = updater.settings,
        .installation = std::move(installation),
    };
}

}  // namespace

std::vector<std::string> candidate_targets(const Updater& updater) {
    std::string plain = updater.target + "-" + updater.arch;
    if (updater.installer_kind == InstallerKind::Unknown) return {plain};
    return {plain + "-" + installer_kind_name(updater.installer_kind), plain};
}

Result<InstallerSource> choose_installer(const AnnouncedUpdate& announced, const Updater& updater) {
    if (!announced.platforms) return *announced.everywhere;
    for (const std::string& target : candidate_targets(updater)) {
        auto it = announced.platforms->find(target);
        if (it != announced.platforms->end()) return it->second;
    }
    return make_error("the update description lists no installer for " + candidate_targets(updater).back());
}

bool is_offered(const Version& announced, const Updater& updater) {
    if (updater.settings.allow_downgrades) return announced != updater.current_version;
    return announced > updater.current_version;
}

Result<std::optional<UpdateDescription>> query_update_endpoint(const Updater& updater) {
    using Kind = EndpointAnswer::Kind;
    const PlaceholderValues values{format_version(updater.current_version), updater.target, updater.arch,
                                   installer_kind_name(updater.installer_kind)};
    std::optional<Error> last_error;
    for (const Url& endpoint : updater.endpoints) {
        Result<Url> address = fill_endpoint_placeholders(endpoint, values);
        if (!address) return address.error();
        Result<HttpClient> client = new_http_client(updater.client, updater.network);
        if (!client) return client.error();

        EndpointAnswer answer = ask_endpoint(*client, *address, updater);
        if (answer.kind == Kind::NoUpdate) return std::optional<UpdateDescription>();
        if (answer.kind == Kind::Failed) return *answer.error;
        if (answer.kind == Kind::TryNext) {
            if (answer.error) last_error = answer.error;
            continue;
        }
        Result<InstallerSource> source = choose_installer(*answer.announced, updater);
        if (!source) return source.error();
        if (!is_offered(answer.announced->version, updater)) return std::optional<UpdateDescription>();
        return std::optional<UpdateDescription>(
            make_description(updater, *answer.announced, std::move(source).value(), std::move(*answer.raw)));
    }
    if (last_error) return *last_error;
    return make_error("no update endpoint answered with an update description");
}

}  // namespace velko::updater
