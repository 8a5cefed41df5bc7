#include "platform/gtk/web_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/panic.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/guard_protocol.h"
#include "platform/gtk/popup_window.h"
#include "platform/gtk/view_handlers.h"

namespace velko::platform::gtk {
namespace {

std::string request_uri(WebKitURIRequest* request) {
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::string action_uri(WebKitNavigationAction* action) {
    return action ? request_uri(webkit_navigation_action_get_request(action)) : "";
}

}  // namespace

// The engine's signals, each caught at the C boundary.
struct WebViewSignals {
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        gboolean handled = FALSE;
        run_guarded([&] {
            auto* self = static_cast<WebView*>(data);
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                handled = self->decide_response(decision);
            } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                handled = self->decide_navigation_action(decision);
            } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                handled = self->decide_new_window(decision);
            }
        });
        return handled;
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        GtkWidget* popup = nullptr;
        run_guarded([&] { popup = static_cast<WebView*>(data)->create_popup(action); });
        return popup;
    }

    static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        gboolean handled = FALSE;
        run_guarded([&] { handled = static_cast<WebView*>(data)->receive_user_message(message); });
        return handled;
    }

    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        run_guarded([&] { static_cast<WebView*>(data)->report_load(event); });
    }

    static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        run_guarded([&] { static_cast<WebView*>(data)->receive_script_message(result); });
    }

    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                GError* error, gpointer data) {
        gboolean handled = FALSE;
        run_guarded([&] {
            handled = static_cast<WebView*>(data)->handle_load_failure(failing_uri, error);
        });
        return handled;
    }
};

Result<std::unique_ptr<WebView>> WebView::create(WebKitWebContext* context, std::shared_ptr<NavigationGuard> guard,
                                                 const WindowSpec& window_spec) {
    auto trust = ExtraCaTrust::load(window_spec.extra_ca_file);
    if (!trust) return trust.error();
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", manager.get(), nullptr));
    auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    std::unique_ptr<WebView> result(
        new WebView(std::move(view), std::move(guard), window_spec.handlers, std::move(trust.value())));
    result->m_key_navigations = window_spec.key_navigations;
    result->connect_signals(window_spec.page_scripts);
    return result;
}

WebView::WebView(GObjectPtr<WebKitWebView> view, std::shared_ptr<NavigationGuard> guard, WebViewHandlers handlers,
                 std::shared_ptr<ExtraCaTrust> trust)
    : m_view(std::move(view)), m_guard(std::move(guard)), m_handlers(std::move(handlers)), m_trust(std::move(trust)) {}

WebView::~WebView() { detach(); }

void WebView::connect_signals(std::vector<std::string> page_scripts) {
    WebKitWebView* view = m_view.get();
    set_view_handlers(view, &m_handlers);
    m_page_id = webkit_web_view_get_page_id(view);
    // The page scripts go through the guard's extension rather than the view's content manager:
    // the engine hands a content manager's scripts to every pop-up of the view as well, and the
    // extension runs them in this page's main frame only.
    m_guard->add_page(m_page_id, [this](const std::string& url) { return decide_main_frame_request(url); },
                      std::move(page_scripts));
    g_signal_connect(view, "decide-policy", G_CALLBACK(WebViewSignals::decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(WebViewSignals::create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(WebViewSignals::load_changed), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(WebViewSignals::user_message), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(WebViewSignals::load_failed), this);
    ExtraCaTrust::watch(m_trust, view);
    // Connected before the handler name is registered, so that no message is missed.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    std::string signal = std::string("script-message-received::") + BRIDGE_MESSAGE_HANDLER;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(WebViewSignals::script_message), this);
    webkit_user_content_manager_register_script_message_handler(manager, BRIDGE_MESSAGE_HANDLER);
}

void WebView::receive_script_message(WebKitJavascriptResult* result) {
    if (!m_handlers.bridge.on_script_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge sends texts only; anything else is no call.
    if (!value || !jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    m_handlers.bridge.on_script_message(text.get() ? text.get() : "", url(), script_evaluator_for(m_view.get()));
}

void WebView::detach() {
    if (!m_attached) return;
    m_attached = false;
    set_view_handlers(m_view.get(), nullptr);
    m_guard->remove_page(m_page_id);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view.get()), this);
}

void WebView::load(const std::string& url) { webkit_web_view_load_uri(m_view.get(), url.c_str()); }

void WebView::evaluate_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

bool WebView::set_zoom(double level) {
    // The engine takes any number and lays the page out with a negative width for -1 or NaN.
    if (!std::isfinite(level) || level <= 0) return false;
    webkit_web_view_set_zoom_level(m_view.get(), level);
    return true;
}

double WebView::zoom() const { return webkit_web_view_get_zoom_level(m_view.get()); }

std::string WebView::url() const {
    const gchar* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

NavigationVerdict WebView::ask_navigation(const std::string& url) {
    if (!m_handlers.on_navigation) return NavigationVerdict::Allow;
    return m_handlers.on_navigation(url);
}

NewWindowVerdict WebView::ask_new_window(const std::string& url) {
    if (!m_handlers.on_new_window) return NewWindowVerdict::Deny;
    return m_handlers.on_new_window(url);
}

// The navigation question for the main frame is put by the guard in the web process, before the
// request leaves (decide_main_frame_request). Here only documents the engine cannot show become
// downloads.
bool WebView::decide_response(WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return true;
    }
    return false;
}

// The engine's first question about a navigation, before it takes it. It comes for every frame
// and names none, so only the key navigations are decided here, by whether the main frame's
// document reported their key press: the extension reports such a press before the navigation
// that it starts, and the engine delivers both in that order. A press stands for the navigation
// asked for right after it; any other question drops the presses not yet matched.
bool WebView::decide_navigation_action(WebKitPolicyDecision* decision) {
    std::string url = action_uri(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    const bool pressed = !m_pressed.empty() && m_pressed.front() == url;
    if (pressed) {
        m_pressed.pop_front();
    } else {
        m_pressed.clear();
    }
    const bool key_navigation = std::any_of(m_key_navigations.begin(), m_key_navigations.end(),
                                            [&url](const auto& entry) { return entry.second == url; });
    if (!key_navigation) return false;
    if (pressed) (void)ask_navigation(url);
    webkit_policy_decision_ignore(decision);
    return true;
}

bool WebView::receive_user_message(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), guard_protocol::KEY_PRESS_MESSAGE.data()) != 0) return false;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return true;
    auto found = m_key_navigations.find(g_variant_get_string(parameters, nullptr));
    if (found != m_key_navigations.end()) m_pressed.push_back(found->second);
    return true;
}

bool WebView::decide_main_frame_request(const std::string& url) {
    return m_attached && ask_navigation(url) == NavigationVerdict::Allow;
}

bool WebView::decide_new_window(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = action_uri(action);
    if (ask_new_window(url) == NewWindowVerdict::Deny) {
        webkit_policy_decision_ignore(decision);
    } else {
        m_allowed_popup = url;
        webkit_policy_decision_use(decision);
    }
    return true;
}

GtkWidget* WebView::create_popup(WebKitNavigationAction* action) {
    std::string url = action_uri(action);
    bool allowed = m_allowed_popup && *m_allowed_popup == url;
    m_allowed_popup.reset();
    if (!allowed) allowed = ask_new_window(url) == NewWindowVerdict::Allow;
    if (!allowed) return nullptr;
    return open_popup(m_view.get(), m_trust);
}

// Addresses that reach no server (the page's private commands, mail and telephone links) never
// produce a request the guard sees, so for those the main frame's navigation question is put
// when the engine fails to show them; a refusal keeps the page without the engine's error page.
bool WebView::handle_load_failure(const char* failing_uri, GError* error) {
    m_load_failed = true;
    std::string url = failing_uri ? failing_uri : "";
    // The guard refused the request and sent it nowhere: the page stays as it was.
    if (url.starts_with(guard_protocol::REFUSED_ADDRESS)) return true;
    if (error == nullptr || error->domain != WEBKIT_POLICY_ERROR) return show_failure_page(url, error);
    if (error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) {
        // The guard has already judged every address that was fetched, web addresses among them.
        if (url.starts_with("http://") || url.starts_with("https://")) return false;
        return ask_navigation(url) == NavigationVerdict::Deny;
    }
    // A document turned into a download.
    return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
}

// A load that reached no server (or no answer): the owner may put a page of its own in place
// of the engine's error page. A stopped load shows nothing either way.
bool WebView::show_failure_page(const std::string& url, const GError* error) {
    if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    if (!m_handlers.on_load_failed) return false;
    std::optional<std::string> page = m_handlers.on_load_failed(url);
    if (!page) return false;
    // The page for an earlier failure stays as it is (its caption bar in place) when this load
    // failed before it showed anything, rather than coming anew.
    if (m_failure_page_shown && !m_committed) return true;
    m_failure_page_next = true;
    webkit_web_view_load_alternate_html(m_view.get(), page->c_str(), url.c_str(), url.c_str());
    return true;
}

void WebView::report_load(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        m_load_failed = false;
        // The page shown for a failed load is no page of the owner's: its load goes unreported.
        m_reporting = !std::exchange(m_failure_page_next, false);
        m_committed = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        m_committed = true;
        m_failure_page_shown = !m_reporting;
    }
    if (!m_reporting || !m_handlers.on_page_load) return;
    if (event == WEBKIT_LOAD_STARTED) {
        m_handlers.on_page_load(PageLoadStage::Started, url());
    } else if (event == WEBKIT_LOAD_FINISHED && !m_load_failed) {
        m_handlers.on_page_load(PageLoadStage::Finished, url());
    }
}

}  // namespace velko::platform::gtk
