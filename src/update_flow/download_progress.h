#pragma once

#include <cstdint>
#include <optional>

namespace velko::update_flow {

// The progress of one installer download as the page is told it: whole hundredths, only when
// the response announced a total length (a total of 0 counts as 1), never above 0.99 (done
// reaches 1 only once the download is staged), and only when the hundredth rose.
class DownloadProgress {
public:
    // Counts a received piece; the done value to publish, or nothing.
    std::optional<double> add_piece(uint64_t length, std::optional<uint64_t> total);

private:
    uint64_t m_received = 0;
    uint64_t m_last_percentage = 0;
};

}  // namespace velko::update_flow
