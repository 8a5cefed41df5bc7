#include "services/updater/rfc3339.h"

#include <optional>

namespace velko::updater {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<int> digits(size_t count) {
        if (m_text.size() - m_at < count) return std::nullopt;
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = m_text[m_at + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        m_at += count;
        return value;
    }
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool take_either(char a, char b) { return take(a) || take(b); }
    bool at_digit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    bool done() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool read_date(Reader& in, DateTime& out) {
    auto year = in.digits(4);
    if (!year || !in.take('-')) return false;
    auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.take('-')) return false;
    auto day = in.digits(2);
    if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
    out.year = *year;
    out.month = static_cast<uint8_t>(*month);
    out.day = static_cast<uint8_t>(*day);
    return true;
}

bool read_fraction(Reader& in, DateTime& out) {
    if (!in.take('.')) return true;
    if (!in.at_digit()) return false;
    uint32_t scale = 100'000'000;
    while (in.at_digit()) {
        int digit = *in.digits(1);
        out.nanosecond += static_cast<uint32_t>(digit) * scale;
        scale /= 10;
    }
    return true;
}

bool read_offset(Reader& in, DateTime& out) {
    if (in.take_either('Z', 'z')) return true;
    int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
    if (sign == 0) return false;
    auto hours = in.digits(2);
    if (!hours || *hours > 23 || !in.take(':')) return false;
    auto minutes = in.digits(2);
    if (!minutes || *minutes > 59) return false;
    out.offset_minutes = static_cast<int16_t>(sign * (*hours * 60 + *minutes));
    return true;
}

bool read_time(Reader& in, DateTime& out) {
    auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.take(':')) return false;
    auto minute = in.digits(2);
    if (!minute || *minute > 59 || !in.take(':')) return false;
    auto second = in.digits(2);
    if (!second || *second > 60) return false;
    out.hour = static_cast<uint8_t>(*hour);
    out.minute = static_cast<uint8_t>(*minute);
    out.second = static_cast<uint8_t>(*second);
    return read_fraction(in, out) && read_offset(in, out);
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Reader in(text);
    DateTime out;
    if (!read_date(in, out) || !in.take_either('T', 't') || !read_time(in, out) || !in.done()) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about the insertion
        // at the front that `"literal" + std::string&&` makes.
        std::string message = "\"";
        message += text;
        message += "\" is not an RFC 3339 date and time with an offset";
        return make_error(std::move(message));
    }
    out.text = std::string(text);
    return out;
}

}  // namespace velko::updater
