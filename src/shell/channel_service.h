#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "shell/command.h"
#include "shell/service.h"

namespace velko::shell {

// Answers too large to write into a script, kept until the page fetches them once.
class ParkedData {
public:
    uint64_t park(CommandValue value);
    // The data parked under `id`, which is then forgotten; nothing when none is there.
    std::optional<CommandValue> take(uint64_t id);

private:
    std::mutex m_mutex;
    uint64_t m_next = 1;
    std::map<uint64_t, CommandValue> m_parked;
};

// The shell's channel service: "plugin:__ORVAN_CHANNEL__|fetch" hands out parked data. Starting
// it registers the ParkedData state that the bridge parks answers in.
std::unique_ptr<Service> new_channel_service();

}  // namespace velko::shell
