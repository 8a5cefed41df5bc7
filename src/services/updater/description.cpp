#include "services/updater/description.h"

namespace velko::updater {
namespace {

using Json = nlohmann::ordered_json;

Error invalid(const std::string& why) { return make_error("invalid update description: " + why); }

// A member that may be absent or null; both count as absent.
const Json* present(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<Version> read_version(const Json& answer) {
    bool has_version = answer.contains("version");
    bool has_name = answer.contains("name");
    if (has_version && has_name) return invalid("both \"version\" and \"name\"");
    if (!has_version && !has_name) return invalid("no \"version\"");
    const Json& value = answer.at(has_version ? "version" : "name");
    if (!value.is_string()) return invalid("the version is not a string");
    Result<Version> version = parse_version(without_leading_v(value.get_ref<const std::string&>()));
    if (!version) return invalid("the version does not read: " + version.error().message);
    return version;
}

Result<std::optional<std::string>> read_optional_text(const Json& answer, const char* key) {
    const Json* value = present(answer, key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return invalid(std::string("\"") + key + "\" is not a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<Url> read_absolute_url(const Json& value) {
    if (!value.is_string()) return invalid("a \"url\" is not a string");
    Result<Url> url = parse_url(value.get_ref<const std::string&>());
    if (!url) return invalid("a \"url\" is not an absolute URL: " + url.error().message);
    return url;
}

Result<InstallerSource> read_platform_entry(const std::string& target, const Json& entry) {
    if (!entry.is_object()) return invalid("the entry for " + target + " is not an object");
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || signature == entry.end()) {
        return invalid("the entry for " + target + " lacks \"url\" or \"signature\"");
    }
    if (!signature->is_string()) return invalid("the signature for " + target + " is not a string");
    Result<Url> parsed = read_absolute_url(*url);
    if (!parsed) return parsed.error();
    return InstallerSource{std::move(parsed).value(), signature->get<std::string>()};
}

Result<std::optional<std::map<std::string, InstallerSource>>> read_platforms(const Json& answer) {
    using Platforms = std::map<std::string, InstallerSource>;
    const Json* value = present(answer, "platforms");
    if (!value) return std::optional<Platforms>();
    if (!value->is_object()) return invalid("\"platforms\" is not an object");
    Platforms platforms;
    for (const auto& [target, entry] : value->items()) {
        Result<InstallerSource> source = read_platform_entry(target, entry);
        if (!source) return source.error();
        platforms.emplace(target, std::move(source).value());
    }
    return std::optional<Platforms>(std::move(platforms));
}

// The top-level "url" and "signature": checked wherever they stand, used only without
// "platforms".
Result<std::optional<InstallerSource>> read_top_level_source(const Json& answer, bool needed) {
    Result<std::optional<std::string>> signature = read_optional_text(answer, "signature");
    if (!signature) return signature.error();
    std::optional<Url> url;
    if (const Json* value = present(answer, "url")) {
        Result<Url> parsed = read_absolute_url(*value);
        if (!parsed) return parsed.error();
        url = std::move(parsed).value();
    }
    if (!needed) return std::optional<InstallerSource>();
    if (!url || !*signature) return invalid("no \"platforms\" and no \"url\" with \"signature\"");
    return std::optional<InstallerSource>(InstallerSource{std::move(*url), std::move(**signature)});
}

}  // namespace

std::string_view without_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

Result<AnnouncedUpdate> read_update_description(const Json& answer) {
    if (!answer.is_object()) return invalid("not a JSON object");
    Result<Version> version = read_version(answer);
    if (!version) return version.error();
    Result<std::optional<std::string>> notes = read_optional_text(answer, "notes");
    if (!notes) return notes.error();
    Result<std::optional<std::string>> date_text = read_optional_text(answer, "pub_date");
    if (!date_text) return date_text.error();
    std::optional<DateTime> pub_date;
    if (*date_text) {
        Result<DateTime> date = parse_rfc3339(**date_text);
        if (!date) return invalid("\"pub_date\": " + date.error().message);
        pub_date = std::move(date).value();
    }
    auto platforms = read_platforms(answer);
    if (!platforms) return platforms.error();
    auto everywhere = read_top_level_source(answer, !platforms->has_value());
    if (!everywhere) return everywhere.error();
    return AnnouncedUpdate{.version = std::move(version).value(),
                           .notes = std::move(notes).value(),
                           .pub_date = std::move(pub_date),
                           .platforms = std::move(platforms).value(),
                           .everywhere = std::move(everywhere).value()};
}

}  // namespace velko::updater
