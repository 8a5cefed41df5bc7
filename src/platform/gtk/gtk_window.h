#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/web_contexts.h"
#include "platform/gtk/web_view.h"
#include "platform/platform.h"

namespace velko::platform::gtk {

// A GtkWindow filled by one web view. Sizes and positions cross the interface in physical
// pixels; GTK works in logical ones, so every crossing multiplies or divides by the window's
// scale factor.
class GtkNativeWindow final : public NativeWindow {
public:
    static Result<std::unique_ptr<NativeWindow>> create(WindowSpec window_spec, GuardedContext context);
    ~GtkNativeWindow() override;
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

    void show() override;
    void destroy() override;

    Result<PhysicalSize> inner_size() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalPosition> outer_position() override;
    Status set_inner_size(PhysicalSize size) override;
    Status set_outer_position(PhysicalPosition position) override;
    Result<std::optional<Monitor>> current_monitor() override;

    bool is_maximized() override;
    bool is_minimized() override;
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    bool is_resizable() override;
    bool is_maximizable() override;
    void request_close() override;
    Status start_dragging() override;
    void set_icons(const std::vector<Image>& icons) override;

    void evaluate_script(const std::string& script) override;
    bool set_zoom(double level) override;
    double zoom() override;
    std::string url() override;
    void load_url(const std::string& url) override;

private:
    GtkNativeWindow(const WindowSpec& window_spec, std::unique_ptr<WebView> web_view);
    void build(const WindowSpec& window_spec);
    void connect_signals();
    void emit(WindowEvent event);
    int scale() const;
    Status require_alive() const;

    friend struct WindowSignals;
    void on_configure(const GdkEventConfigure& event);
    void on_state(const GdkEventWindowState& event);
    void on_destroyed();

    GObjectPtr<GtkWindow> m_window;
    std::unique_ptr<WebView> m_web_view;
    std::function<void(const WindowEvent&)> m_on_event;
    bool m_alive = true;
    bool m_decorated = true;
    bool m_maximized = false;
    bool m_minimized = false;
    struct LogicalExtent {
        int width = 0;
        int height = 0;
    };
    LogicalExtent m_min_logical;
    // The size last asked for, until the X server confirms a new configuration.
    std::optional<LogicalExtent> m_requested_logical;
    std::optional<PhysicalSize> m_last_size;
    std::optional<PhysicalPosition> m_last_position;
};

}  // namespace velko::platform::gtk
