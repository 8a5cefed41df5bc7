#include "platform/gtk/message_dialog.h"

#include <gtk/gtk.h>

#include "base/panic.h"

namespace velko::platform::gtk {
namespace {

using ClosedCallback = std::function<void(int)>;

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
        case MessageKind::Information: break;
    }
    return GTK_MESSAGE_INFO;
}

// The buttons' own identifiers pass through; the system's OK is DIALOG_ID_OK, and everything
// else (Esc, the close box, a dialog destroyed unanswered) counts as a dismissal.
int dialog_id(gint response) {
    if (response == GTK_RESPONSE_OK) return DIALOG_ID_OK;
    if (response == DIALOG_ID_FIRST_LABEL || response == DIALOG_ID_SECOND_LABEL) return response;
    return DIALOG_ID_CANCEL;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    run_guarded([&] {
        auto* on_closed = static_cast<ClosedCallback*>(data);
        // Reported once: the handler is gone before the widget is destroyed.
        g_signal_handlers_disconnect_by_data(dialog, data);
        ClosedCallback callback = std::move(*on_closed);
        delete on_closed;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (callback) callback(dialog_id(response));
    });
}

}  // namespace

void show_message_dialog(MessageDialogSpec shown, std::function<void(int id)> on_closed) {
    GtkButtonsType buttons = shown.labels ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK;
    GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(shown.kind), buttons, "%s",
                                               shown.text.c_str());
    if (widget == nullptr) {
        if (on_closed) on_closed(DIALOG_ID_CANCEL);
        return;
    }
    GtkDialog* dialog = GTK_DIALOG(widget);
    gtk_window_set_title(GTK_WINDOW(widget), shown.title.c_str());
    if (shown.labels) {
        // Labels are shown as given: no underscore is taken as a mnemonic.
        GtkWidget* first = gtk_dialog_add_button(dialog, shown.labels->first.c_str(), DIALOG_ID_FIRST_LABEL);
        GtkWidget* second = gtk_dialog_add_button(dialog, shown.labels->second.c_str(), DIALOG_ID_SECOND_LABEL);
        gtk_button_set_use_underline(GTK_BUTTON(first), FALSE);
        gtk_button_set_use_underline(GTK_BUTTON(second), FALSE);
        gtk_dialog_set_default_response(dialog, DIALOG_ID_FIRST_LABEL);
        gtk_widget_grab_focus(first);
    } else {
        gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
    }
    gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
    g_signal_connect(widget, "response", G_CALLBACK(on_response), new ClosedCallback(std::move(on_closed)));
    gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace velko::platform::gtk
