#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_platform.h"

namespace velko::test {

// Says on standard error what it was asked to start, so that a death test can see it; the
// programs whose path ends in `refused` do not start.
class TellingPlatform : public RecordingPlatform {
public:
    std::string refused = "-never-";
    // The programs whose path ends in this are started as the desktop starts them.
    std::string really_started = "-never-";
    Status spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        std::string line = "started " + std::filesystem::path(program).filename().string();
        for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
        if (program.ends_with(refused)) return make_error("refused");
        if (program.ends_with(really_started)) {
            Status started = platform::Platform::spawn_detached(program, args);
            if (!started) return started;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        return Ok{};
    }
};

}  // namespace velko::test
