/*
 * ParkedData keeps values under increasing ids behind a mutex. ChannelService registers it when
 * started and answers "fetch" by taking the value named in the channel id header, so each parked
 * value is handed out at most once. Any other command is left to other services.
 */
#include "shell/channel_service.h"

#include <charconv>

#include "shell/app.h"
#include "shell/page_call.h"

namespace velko::shell {

uint64_t ParkedData::park(CommandValue value) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and rise by one with each park.
    uint64_t id = m_next++;
    m_parked.emplace(id, std::move(value));
    return id;
}

std::optional<CommandValue> ParkedData::take(uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_parked.find(id);
    if (it == m_parked.end()) return std::nullopt;
    CommandValue value = std::move(it->second);
    // Erasing on take means a second fetch of the same id gets "data not found".
    m_parked.erase(it);
    return value;
}

namespace {

class ChannelService final : public Service {
public:
    const std::string& name() const override { return m_name; }

    Status start(const ApplicationHandle& app, const nlohmann::ordered_json*) override {
        app.register_state<ParkedData>();
        return Ok{};
    }

    bool handle_command(const ApplicationHandle& app, const CommandCall& call, const Responder& responder) override {
        // Returning false leaves the call unclaimed for any other command.
        if (call.command != "fetch") return false;
        const std::string* header = call.headers.find(CHANNEL_ID_HEADER);
        if (!header) {
            responder.respond(CommandAnswer::error("missing channel id header"));
            return true;
        }
        uint64_t id = 0;
        const std::string& text = *header;
        // Example: "12" takes id 12, while "12a", "-1" and an empty value take nothing and are
        // answered with "data not found".
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        std::optional<CommandValue> data;
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
            // Relies on start having registered ParkedData.
            data = app.get_state<ParkedData>().take(id);
        }
        if (!data) {
            responder.respond(CommandAnswer::error("data not found"));
            return true;
        }
        responder.respond(CommandAnswer::result(std::move(*data)));
        return true;
    }

private:
    std::string m_name = CHANNEL_SERVICE_NAME;
};

}  // namespace

std::unique_ptr<Service> new_channel_service() { return std::make_unique<ChannelService>(); }

}  // namespace velko::shell
