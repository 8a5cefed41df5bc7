#include "platform/gtk/popup_window.h"

#include "base/panic.h"

namespace velko::platform::gtk {
namespace {

constexpr int default_width = 800;
constexpr int default_height = 600;

GtkWindow* window_of(GtkWidget* view) { return GTK_WINDOW(gtk_widget_get_toplevel(view)); }

void on_ready_to_show(WebKitWebView* view, gpointer) {
    run_guarded([&] {
        GtkWindow* window = window_of(GTK_WIDGET(view));
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view),
                                              &geometry);
        if (geometry.width > 0 && geometry.height > 0) {
            gtk_window_set_default_size(window, geometry.width, geometry.height);
        }
        gtk_widget_show_all(GTK_WIDGET(window));
    });
}

void on_close(WebKitWebView* view, gpointer) {
    run_guarded([&] { gtk_widget_destroy(GTK_WIDGET(window_of(GTK_WIDGET(view)))); });
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    run_guarded([&] {
        const gchar* title = webkit_web_view_get_title(view);
        gtk_window_set_title(window_of(GTK_WIDGET(view)), title ? title : "");
    });
}

}  // namespace

GtkWidget* open_popup(WebKitWebView* opener, const std::shared_ptr<ExtraCaTrust>& trust) {
    // The pop-up shares the opener's web process and session; the engine insists on that for a
    // view it asks for (an unrelated one fails an assertion in the web process). It also builds
    // the pop-up's page from the opener's page configuration, so the pop-up's documents get the
    // opener's message handler whatever content manager the view is given. The opener's page
    // scripts are not among them (the guard's extension runs those in the opener's page only),
    // so no page of the pop-up has the bridge or its key, without which the handler takes no
    // message for a call.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                              "settings", webkit_web_view_get_settings(opener), nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), default_width, default_height);
    gtk_container_add(GTK_CONTAINER(window), view);
    ExtraCaTrust::watch(trust, WEBKIT_WEB_VIEW(view));
    g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    return view;
}

}  // namespace velko::platform::gtk
