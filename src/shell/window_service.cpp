#include "shell/window_service.h"

#include <map>

#include "shell/app.h"
#include "shell/command_args.h"
#include "shell/overlay_icon.h"
#include "shell/window.h"

namespace velko::shell {

namespace {

using Json = nlohmann::ordered_json;
using platform::NativeWindow;

// What a command does to the window once it is found, on the main thread; the answer.
using WindowAction = std::function<CommandAnswer(NativeWindow&)>;

// A result of JSON null: a default answer.
CommandAnswer done() { return CommandAnswer{}; }

// What internal_toggle_maximize last asked of each window (true: maximised), kept until the
// window manager reports the window in that state. Until then a toggle starts from it rather than
// from the last report, so that two toggles sent before the window manager carried out the first
// end as two toggles do. Main thread only.
using AskedMaximized = std::map<std::string, bool, std::less<>>;

CommandAnswer toggle_maximize(NativeWindow& window, AskedMaximized& asked, const std::string& label) {
    if (!window.is_resizable()) return done();
    auto found = asked.find(label);
    const bool maximized = found != asked.end() ? found->second : window.is_maximized();
    if (maximized) {
        window.unmaximize();
        asked[label] = false;
    } else if (window.is_maximizable()) {
        window.maximize();
        asked[label] = true;
    }
    return done();
}

CommandAnswer drag(NativeWindow& window) {
    Status started = window.start_dragging();
    if (!started) return CommandAnswer::error(started.error().message);
    return done();
}

// The badge count is read for its form only: this desktop's taskbars show no count.
Result<WindowAction> badge_action(const CommandCall& call) {
    const Json* value = find_argument(call, "value");
    if (value != nullptr && !value->is_number_integer()) {
        return make_error(argument_error(call.command, "value",
                                         "expected a 64-bit signed integer or null, found " + json_kind(*value)));
    }
    if (value != nullptr && value->is_number_unsigned() && value->get<uint64_t>() > INT64_MAX) {
        return make_error(argument_error(call.command, "value", "the number " + value->dump() +
                                                                    " is out of the 64-bit signed range"));
    }
    return WindowAction([](NativeWindow&) { return done(); });
}

Result<WindowAction> overlay_action(const CommandCall& call, const ApplicationHandle& app) {
    Result<std::optional<platform::Image>> overlay = read_overlay_image(find_argument(call, "value"), call.command);
    if (!overlay) return overlay.error();
    std::vector<platform::Image> icons = window_icons(app);
    if (*overlay) icons = icons_with_overlay(icons, **overlay);
    return WindowAction([icons = std::move(icons)](NativeWindow& window) {
        window.set_icons(icons);
        return done();
    });
}

// The action of a command on the window `label`, with its arguments read; nothing for a
// command this service lacks.
std::optional<Result<WindowAction>> action_for(const CommandCall& call, const ApplicationHandle& app,
                                               const std::shared_ptr<AskedMaximized>& asked,
                                               const std::string& label) {
    if (call.command == "internal_toggle_maximize") {
        return Result<WindowAction>([asked, label](NativeWindow& w) { return toggle_maximize(w, *asked, label); });
    }
    static const std::map<std::string, WindowAction, std::less<>> plain{
        {"close", [](NativeWindow& w) { w.request_close(); return done(); }},
        {"minimize", [](NativeWindow& w) { w.minimize(); return done(); }},
        {"is_maximized", [](NativeWindow& w) { return json_result(w.is_maximized()); }},
        {"start_dragging", drag},
    };
    if (auto it = plain.find(call.command); it != plain.end()) return Result<WindowAction>(it->second);
    if (call.command == "set_badge_count") return badge_action(call);
    if (call.command == "set_overlay_icon") return overlay_action(call, app);
    return std::nullopt;
}

class WindowService final : public Service {
public:
    const std::string& name() const override { return m_name; }
    Status start(const ApplicationHandle&, const Json*) override { return Ok{}; }

    bool handle_command(const ApplicationHandle& app, const CommandCall& call, const Responder& responder) override {
        Result<std::string> label = target_window_label(call);
        std::optional<Result<WindowAction>> action = action_for(call, app, m_asked, label ? *label : "");
        if (!action) return false;
        if (!*action) {
            responder.respond(CommandAnswer::error(action->error().message));
            return true;
        }
        if (!label) {
            responder.respond(CommandAnswer::error(label.error().message));
            return true;
        }
        Status posted = post_to_event_loop(app, [app, label = *label, act = std::move(**action), responder] {
            std::shared_ptr<NativeWindow> native = native_window_of(Window(app, label));
            if (!native) {
                responder.respond(CommandAnswer::error("window not found"));
                return;
            }
            responder.respond(act(*native));
        });
        if (!posted) responder.respond(CommandAnswer::error(posted.error().message));
        return true;
    }

    void on_window_event(const ApplicationHandle& app, const std::string& label,
                         const platform::WindowEvent& event) override {
        auto found = m_asked->find(label);
        if (found == m_asked->end()) return;
        if (event.kind == platform::WindowEventKind::Destroyed) {
            m_asked->erase(found);
        } else if (event.kind == platform::WindowEventKind::MaximizedChanged) {
            std::shared_ptr<NativeWindow> native = native_window_of(Window(app, label));
            if (native && native->is_maximized() == found->second) m_asked->erase(found);
        }
    }

private:
    std::string m_name = "window";
    std::shared_ptr<AskedMaximized> m_asked = std::make_shared<AskedMaximized>();
};

}  // namespace

std::unique_ptr<Service> new_window_service() { return std::make_unique<WindowService>(); }

}  // namespace velko::shell
