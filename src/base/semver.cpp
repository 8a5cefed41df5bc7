#include "base/semver.h"

#include <charconv>
#include <vector>

#include "base/text.h"

namespace velko {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
    for (char c : identifier) {
        if (!is_digit(c)) return false;
    }
    return true;
}

Error version_error(std::string_view text, const std::string& problem) {
    return make_error(quote_text(text) + " is not a semantic version: " + problem);
}

// Reads one of major, minor and patch at `pos` and moves `pos` past it.
Result<uint64_t> read_number(std::string_view text, std::size_t& pos, const char* part) {
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    const std::string_view digits = text.substr(start, pos - start);
    if (digits.empty())
        return version_error(text, std::string("the ") + part + " version is missing");
    if (digits.size() > 1 && digits.front() == '0') {
        return version_error(text, std::string("the ") + part + " version has a leading zero");
    }
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc()) {
        return version_error(text, std::string("the ") + part + " version does not fit in 64 bits");
    }
    return value;
}

// Checks a dot-separated identifier list; pre-release lists also refuse numeric identifiers with
// leading zeros, which build metadata allows.
Status check_identifiers(std::string_view text, std::string_view list, const char* part,
                         bool numeric_without_leading_zero) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(list.find('.', start), list.size());
        const std::string_view identifier = list.substr(start, end - start);
        if (identifier.empty()) {
            return version_error(text, std::string("the ") + part + " has an empty identifier");
        }
        for (char c : identifier) {
            if (!is_identifier_char(c)) {
                return version_error(text, std::string("the ") + part + " holds the character " +
                                               quote_text(std::string_view(&c, 1)));
            }
        }
        if (numeric_without_leading_zero && identifier.size() > 1 && identifier.front() == '0' &&
            is_numeric(identifier)) {
            return version_error(text, std::string("the ") + part + " identifier " +
                                           quote_text(identifier) + " has a leading zero");
        }
        if (end == list.size()) return Ok{};
        start = end + 1;
    }
}

std::vector<std::string_view> split_identifiers(std::string_view list) {
    std::vector<std::string_view> identifiers;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find('.', start), list.size());
        identifiers.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return identifiers;
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
    return a.compare(b) <=> 0;
}

// Numeric identifiers by value, whatever their length: without leading zeros, a longer one is
// larger, and equal lengths compare digit by digit.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return compare_text(a, b);
}

// Numeric identifiers before alphanumeric ones, alphanumeric ones in ASCII order, and a list that
// is a prefix of the other first.
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> left = split_identifiers(a);
    const std::vector<std::string_view> right = split_identifiers(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const bool left_numeric = is_numeric(left[i]);
        const bool right_numeric = is_numeric(right[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (left_numeric && right_numeric) {
            order = compare_numeric(left[i], right[i]);
        } else if (left_numeric != right_numeric) {
            order = left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            order = compare_text(left[i], right[i]);
        }
        if (order != 0) return order;
    }
    return left.size() <=> right.size();
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    Version version;
    std::size_t pos = 0;
    uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    const char* const names[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return version_error(
                    text, std::string("a \".\" must follow the ") + names[i - 1] + " version");
            }
            ++pos;
        }
        Result<uint64_t> number = read_number(text, pos, names[i]);
        if (!number.ok()) return number.error();
        *parts[i] = *number;
    }
    const std::size_t plus = std::min(text.find('+', pos), text.size());
    if (pos < text.size() && text[pos] == '-') {
        version.pre = std::string(text.substr(pos + 1, plus - pos - 1));
        const Status checked = check_identifiers(text, version.pre, "pre-release", true);
        if (!checked.ok()) return checked.error();
    } else if (pos != plus) {
        return version_error(text, "unexpected text after the patch version");
    }
    if (plus < text.size()) {
        version.build = std::string(text.substr(plus + 1));
        const Status checked = check_identifiers(text, version.build, "build metadata", false);
        if (!checked.ok()) return checked.error();
    }
    return version;
}

Result<Version> parse_version_lenient_v(std::string_view text) {
    return parse_version(text.substr(std::min(text.find_first_not_of('v'), text.size())));
}

std::string format_version(const Version& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre.empty()) text += "-" + version.pre;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A pre-release comes before the release it leads up to.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (a.pre.empty()) return std::strong_ordering::equal;
    return compare_identifier_lists(a.pre, b.pre);
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto order = compare_precedence(*this, other); order != 0) return order;
    if (build.empty() != other.build.empty()) {
        return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (build.empty()) return std::strong_ordering::equal;
    if (auto order = compare_identifier_lists(build, other.build); order != 0) return order;
    // Build numbers equal in value but written differently ("+01" and "+1") still differ, so that
    // the order stays consistent with ==.
    return compare_text(build, other.build);
}

bool Version::operator==(const Version& other) const {
    return major == other.major && minor == other.minor && patch == other.patch &&
           pre == other.pre && build == other.build;
}

}  // namespace velko
