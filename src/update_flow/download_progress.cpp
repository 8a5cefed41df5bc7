#include "update_flow/download_progress.h"

#include <algorithm>

namespace velko::update_flow {

namespace {

constexpr uint64_t CAP = 99;

// received × 100 ÷ total, rounded down, without the product overflowing.
uint64_t percentage(uint64_t received, uint64_t total) {
    if (received >= total) return 100;
    __extension__ using Wide = unsigned __int128;
    return static_cast<uint64_t>(static_cast<Wide>(received) * 100 / total);
}

}  // namespace

std::optional<double> DownloadProgress::add_piece(uint64_t length, std::optional<uint64_t> total) {
    m_received = length > UINT64_MAX - m_received ? UINT64_MAX : m_received + length;
    if (!total) return std::nullopt;
    uint64_t capped = std::min(percentage(m_received, std::max<uint64_t>(*total, 1)), CAP);
    if (capped <= m_last_percentage) return std::nullopt;
    m_last_percentage = capped;
    return static_cast<double>(capped) / 100.0;
}

}  // namespace velko::update_flow
