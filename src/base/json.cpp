#include "base/json.h"

#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace velko {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document from the parser's events, refusing a repeated key as soon as it is read.
// Nothing here recurses, so nesting depth is bounded by memory only, as in the parser itself.
class StrictDocumentBuilder {
public:
    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        m_open.push_back(place(Json::object()));
        m_keys.emplace_back();
        return true;
    }

    bool key(Json::string_t& name) {
        if (!m_keys.back().insert(name).second) {
            m_error = "the key " + quote_text(name) + " appears twice in one object";
            return false;
        }
        m_member = &(*m_open.back())[name];
        return true;
    }

    bool end_object() {
        m_open.pop_back();
        m_keys.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        m_open.push_back(place(Json::array()));
        return true;
    }

    bool end_array() {
        m_open.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // The library's texts start with a tag such as "[json.exception.parse_error.101] ".
        const std::string_view what = error.what();
        const std::size_t tag_end = what.find("] ");
        m_error = std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2));
        return false;
    }

    Json take_document() { return std::move(m_document); }
    const std::string& error() const { return m_error; }

private:
    template <typename V>
    bool add(V&& value) {
        place(Json(std::forward<V>(value)));
        return true;
    }

    // Puts a value where the parser is: the document itself, the end of the open array, or the
    // member whose key was just read. Earlier places stay valid, since a container only grows
    // while it is the innermost open one.
    Json* place(Json value) {
        if (m_open.empty()) {
            m_document = std::move(value);
            return &m_document;
        }
        Json& container = *m_open.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    Json m_document;
    std::vector<Json*> m_open;
    std::vector<std::unordered_set<std::string>> m_keys;
    Json* m_member = nullptr;
    std::string m_error;
};

}  // namespace

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
    if (!is_valid_utf8(text)) return make_error("invalid JSON: the text is not valid UTF-8");
    StrictDocumentBuilder builder;
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder,
                                        Json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    if (!parsed) return make_error("invalid JSON: " + builder.error());
    return builder.take_document();
}

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        const std::string_view what = error.what();
        const std::size_t tag_end = what.find("] ");
        return make_error(std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2)));
    }
}

namespace {

// The length of the JSON value that starts `text` (white space before it already skipped). The
// value is known to be valid, so only strings and nesting need following.
std::size_t value_length(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return i;  // the end of the enclosing container: a bare value ended
            if (--depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return i;
        }
    }
    return text.size();
}

std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key) {
    std::optional<std::string_view> found;
    std::size_t at = skip_white_space(object_text, 0);
    if (at >= object_text.size() || object_text[at] != '{') return std::nullopt;
    at = skip_white_space(object_text, at + 1);
    while (at < object_text.size() && object_text[at] == '"') {
        const std::size_t key_length = value_length(object_text.substr(at));
        Result<Json> name = parse_json(object_text.substr(at, key_length));
        at = skip_white_space(object_text, at + key_length);
        if (at >= object_text.size() || object_text[at] != ':') return found;
        at = skip_white_space(object_text, at + 1);
        const std::size_t length = value_length(object_text.substr(at));
        if (name && name->is_string() && name->get_ref<const std::string&>() == key) {
            found = object_text.substr(at, length);
        }
        at = skip_white_space(object_text, at + length);
        if (at >= object_text.size() || object_text[at] != ',') break;
        at = skip_white_space(object_text, at + 1);
    }
    return found;
}

std::string write_json_indented(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velko
