#include "platform/gtk/resize_edges.h"

#include <array>

#include "base/panic.h"

namespace velko::platform::gtk {
namespace {

constexpr int band = 5;     // logical pixels across a side
constexpr int corner = 10;  // logical pixels along each side from a corner

struct Edge {
    GdkWindowEdge edge;
    const char* cursor;
    GtkAlign halign;
    GtkAlign valign;
    int width;   // -1: the whole side
    int height;
};

constexpr std::array<Edge, 8> edges{{
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, -1, band},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, -1, band},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, band, -1},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, band, -1},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, corner, corner},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, corner, corner},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, corner, corner},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, corner, corner},
}};

void on_realize(GtkWidget* box, gpointer data) {
    run_guarded([&] {
        const auto* edge = static_cast<const Edge*>(data);
        GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(box), edge->cursor);
        gdk_window_set_cursor(gtk_widget_get_window(box), cursor);
        if (cursor) g_object_unref(cursor);
    });
}

gboolean on_press(GtkWidget* box, GdkEventButton* event, gpointer data) {
    gboolean handled = FALSE;
    run_guarded([&] {
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return;
        const auto* edge = static_cast<const Edge*>(data);
        gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(box)), edge->edge,
                                     static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root),
                                     static_cast<gint>(event->y_root), event->time);
        handled = TRUE;
    });
    return handled;
}

}  // namespace

void add_resize_edges(GtkOverlay* overlay) {
    for (const Edge& edge : edges) {
        GtkWidget* box = gtk_event_box_new();
        gtk_widget_set_halign(box, edge.halign);
        gtk_widget_set_valign(box, edge.valign);
        gtk_widget_set_size_request(box, edge.width, edge.height);
        gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(box, "realize", G_CALLBACK(on_realize), const_cast<Edge*>(&edge));
        g_signal_connect(box, "button-press-event", G_CALLBACK(on_press),
                         const_cast<Edge*>(&edge));
        gtk_overlay_add_overlay(overlay, box);
    }
}

}  // namespace velko::platform::gtk
