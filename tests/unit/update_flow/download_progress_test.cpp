#include <gtest/gtest.h>

#include "update_flow/download_progress.h"

namespace velko::update_flow {
namespace {

struct Piece {
    uint64_t length;
    std::optional<uint64_t> total;
    std::optional<double> published;
};

TEST(DownloadProgress, PublishesOnlyRisingWholeHundredthsBelowOne) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"a first piece below 1 % publishes nothing", {{9, 1000, std::nullopt}, {1, 1000, 0.01}}},
        {"3 % to 7 % publishes 0.07 only", {{30, 1000, 0.03}, {40, 1000, 0.07}, {1, 1000, std::nullopt}}},
        {"a piece that leaves the hundredth alone publishes nothing", {{50, 1000, 0.05}, {5, 1000, std::nullopt}}},
        {"the whole length stops at 0.99", {{500, 1000, 0.5}, {499, 1000, 0.99}, {1, 1000, std::nullopt}}},
        {"a body longer than announced stays at 0.99", {{2000, 1000, 0.99}, {2000, 1000, std::nullopt}}},
        {"a total of 0 counts as 1", {{1, 0, 0.99}, {1, 0, std::nullopt}}},
        {"without a total nothing is published", {{500, std::nullopt, std::nullopt}, {500, std::nullopt, std::nullopt}}},
        {"a total that appears later counts what came before", {{100, std::nullopt, std::nullopt}, {100, 1000, 0.2}}},
        {"0.1 is written as a tenth", {{100, 1000, 0.1}, {10, 1000, 0.11}}},
        {"huge lengths do not overflow",
         {{UINT64_MAX / 2, UINT64_MAX, 0.49}, {UINT64_MAX / 2, UINT64_MAX, 0.99}, {UINT64_MAX, UINT64_MAX, std::nullopt}}},
    };
    for (const Case& c : cases) {
        DownloadProgress progress;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& piece = c.pieces[i];
            EXPECT_EQ(progress.add_piece(piece.length, piece.total), piece.published) << c.name << ", piece " << i;
        }
    }
}

}  // namespace
}  // namespace velko::update_flow
