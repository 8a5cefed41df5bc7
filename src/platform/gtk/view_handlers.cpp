#include "platform/gtk/view_handlers.h"

namespace velko::platform::gtk {
namespace {
constexpr const char* handlers_key = "velko-web-view-handlers";
}

void set_view_handlers(WebKitWebView* view, WebViewHandlers* handlers) {
    g_object_set_data(G_OBJECT(view), handlers_key, handlers);
}

WebViewHandlers* view_handlers(WebKitWebView* view) {
    if (view == nullptr) return nullptr;
    return static_cast<WebViewHandlers*>(g_object_get_data(G_OBJECT(view), handlers_key));
}

}  // namespace velko::platform::gtk
