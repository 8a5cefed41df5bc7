#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/tls_trust.h"
#include "platform/platform.h"

namespace velko::platform::gtk {

// One of the program's web views with its owner's handlers attached. The engine's questions
// (navigation, new window, download) and its load stages go to the handlers; nothing reaches
// them once detach() has run or the object is gone.
class WebView {
public:
    // A view in `context`, whose main-frame questions `guard` puts to the handlers.
    static Result<std::unique_ptr<WebView>> create(WebKitWebContext* context, std::shared_ptr<NavigationGuard> guard,
                                                   const WindowSpec& window_spec);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    void load(const std::string& url);
    // Cuts the view off from the handlers; the view itself may live on a little longer.
    void detach();

    void evaluate_script(const std::string& script);
    bool set_zoom(double level);
    double zoom() const;
    std::string url() const;

private:
    WebView(GObjectPtr<WebKitWebView> view, std::shared_ptr<NavigationGuard> guard, WebViewHandlers handlers,
            std::shared_ptr<ExtraCaTrust> trust);
    void connect_signals(std::vector<std::string> page_scripts);

    NavigationVerdict ask_navigation(const std::string& url);
    bool decide_main_frame_request(const std::string& url);
    NewWindowVerdict ask_new_window(const std::string& url);
    bool decide_response(WebKitPolicyDecision* decision);
    bool decide_navigation_action(WebKitPolicyDecision* decision);
    bool receive_user_message(WebKitUserMessage* message);
    bool decide_new_window(WebKitPolicyDecision* decision);
    GtkWidget* create_popup(WebKitNavigationAction* action);
    bool handle_load_failure(const char* failing_uri, GError* error);
    bool show_failure_page(const std::string& url, const GError* error);
    void report_load(WebKitLoadEvent event);
    void receive_script_message(WebKitJavascriptResult* result);

    friend struct WebViewSignals;

    GObjectPtr<WebKitWebView> m_view;
    std::shared_ptr<NavigationGuard> m_guard;
    WebViewHandlers m_handlers;
    std::shared_ptr<ExtraCaTrust> m_trust;
    // A new-window request already allowed at its policy decision: the engine asks for the
    // window right after, and the handler is not asked twice for one request.
    std::optional<std::string> m_allowed_popup;
    // The key navigations and, in order, the addresses of the key presses that the main frame's
    // document reported and whose navigations have not been asked for yet.
    std::map<std::string, std::string> m_key_navigations;
    std::deque<std::string> m_pressed;
    guint64 m_page_id = 0;
    bool m_attached = true;
    // The current load failed (refused, turned into a download, an address the engine cannot
    // show, a network error): its end is not reported as a finished page load.
    bool m_load_failed = false;
    // The next load to start is the page shown for a failed one; the current load is not one of
    // those; it has shown its document; the document shown is the page for a failed load.
    bool m_failure_page_next = false;
    bool m_reporting = true;
    bool m_committed = false;
    bool m_failure_page_shown = false;
};

}  // namespace velko::platform::gtk
