#pragma once

// The navigation guard's line between the program and its extension in WebKit's web processes.
// Both sides build from this file alone, so that neither writes the other's half again.
//
// The program hands every web process the socket's path and the run's token as the extension's
// initialization data, of type INITIALIZATION_DATA_TYPE. A web process connects, sends the token
// on a line of its own, and then asks one question per line:
// - "<page id> <address>", for each request for a page's main-frame document just before it is
//   sent (the engine marks those with "Sec-Fetch-Dest: document" on secure and local addresses;
//   elsewhere it is the request for the address the page is about to show, and a redirect of the
//   page's last such request). The answer is LOAD_ANSWER or REFUSE_ANSWER; a refused request is
//   sent to REFUSED_ADDRESS instead, which nothing serves, so that it fails before anything
//   leaves and the page stays as it was.
// - "scripts <page id>", once for a page, at its main frame's first document. The answer is the
//   count of the page's scripts on a line and then, for each, its length in bytes on a line
//   followed by its text; a page the program does not know has none.
// A peer that sends anything else, or the wrong token, gets no answer and is cut off; the web
// process takes a lost answer for a refusal.
//
// The extension also sends a view the user message KEY_PRESS_MESSAGE, whose parameter is the
// key's value, for each key press with Ctrl (neither Alt nor Meta) in the main frame's document
// that reached every listener of the program's page scripts, before the navigation it starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velko::guard_protocol {

inline constexpr const char* INITIALIZATION_DATA_TYPE = "(ss)";
inline constexpr std::string_view REFUSED_ADDRESS = "velko-refused:";
inline constexpr std::string_view KEY_PRESS_MESSAGE = "velko-key-press";
inline constexpr std::string_view LOAD_ANSWER = "1\n";
inline constexpr std::string_view REFUSE_ANSWER = "0\n";
inline constexpr std::string_view SCRIPTS_QUESTION = "scripts ";
// Longer lines of counts and lengths than this are no answer.
inline constexpr std::size_t LONGEST_COUNT = 9;

struct Question {
    enum class Kind { navigation, scripts };
    Kind kind = Kind::navigation;
    std::uint64_t page_id = 0;
    std::string address;  // of a navigation question
};

inline std::string navigation_question(std::uint64_t page_id, std::string_view address) {
    return std::to_string(page_id) + " " + std::string(address) + "\n";
}

inline std::string scripts_question(std::uint64_t page_id) {
    return std::string(SCRIPTS_QUESTION) + std::to_string(page_id) + "\n";
}

// A decimal number of at most `longest` digits, the whole text.
inline std::optional<std::uint64_t> read_decimal(std::string_view text, std::size_t longest) {
    if (text.empty() || text.size() > longest) return std::nullopt;
    std::uint64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return value;
}

// One question line, without its line end; nothing for a line that is none.
inline std::optional<Question> read_question(std::string_view line) {
    // Page ids are far smaller; 19 digits always fit in 64 bits.
    constexpr std::size_t PAGE_DIGITS = 19;
    Question question;
    if (line.starts_with(SCRIPTS_QUESTION)) {
        std::optional<std::uint64_t> page = read_decimal(line.substr(SCRIPTS_QUESTION.size()), PAGE_DIGITS);
        if (!page) return std::nullopt;
        question.kind = Question::Kind::scripts;
        question.page_id = *page;
        return question;
    }
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 1 == line.size()) return std::nullopt;
    std::optional<std::uint64_t> page = read_decimal(line.substr(0, blank), PAGE_DIGITS);
    if (!page) return std::nullopt;
    question.page_id = *page;
    question.address = std::string(line.substr(blank + 1));
    return question;
}

inline std::string scripts_answer(const std::vector<std::string>& scripts) {
    std::string answer = std::to_string(scripts.size()) + "\n";
    for (const std::string& script : scripts) answer += std::to_string(script.size()) + "\n" + script;
    return answer;
}

}  // namespace velko::guard_protocol
