// Prints, as one JSON array, every message dialog that the programs on the accessibility bus
// show: the texts of its labels and its buttons, each with where it lies in the dialog's window. The end-to-end tests read what a dialog says with it, as a screen
// reader would; it runs in the test's own desktop session (DISPLAY and the session bus).
#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

// Each libatspi call hands back its own reference or string, and a GError on failure.
std::string name_of(AtspiAccessible* node) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(node, &error);
    if (error) g_error_free(error);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

AtspiRole role_of(AtspiAccessible* node) {
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(node, &error);
    if (error) {
        g_error_free(error);
        return ATSPI_ROLE_INVALID;
    }
    return role;
}

nlohmann::json button_of(AtspiAccessible* node) {
    nlohmann::json button = {{"name", name_of(node)}};
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component) return button;
    GError* error = nullptr;
    AtspiRect* place = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error);
    if (place) {
        button["x"] = place->x;
        button["y"] = place->y;
        button["width"] = place->width;
        button["height"] = place->height;
        g_free(place);
    }
    if (error) g_error_free(error);
    g_object_unref(component);
    return button;
}

// Collects the labels' texts and the buttons below `node`, depth first.
void collect(AtspiAccessible* node, nlohmann::json& dialog) {
    GError* error = nullptr;
    gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (!child) continue;
        AtspiRole role = role_of(child);
        if (role == ATSPI_ROLE_LABEL) {
            std::string text = name_of(child);
            if (!text.empty()) dialog["texts"].push_back(text);
        } else if (role == ATSPI_ROLE_PUSH_BUTTON) {
            dialog["buttons"].push_back(button_of(child));
        } else {
            collect(child, dialog);
        }
        g_object_unref(child);
    }
}

}  // namespace

int main() {
    if (atspi_init() < 0) {
        std::fputs("cannot reach the accessibility bus\n", stderr);
        return 1;
    }
    nlohmann::json dialogs = nlohmann::json::array();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    gint programs = atspi_accessible_get_child_count(desktop, &error);
    if (error) {
        std::fprintf(stderr, "cannot list the programs: %s\n", error->message);
        return 1;
    }
    for (gint p = 0; p < programs; ++p) {
        AtspiAccessible* program = atspi_accessible_get_child_at_index(desktop, p, &error);
        if (error || !program) {
            if (error) g_error_free(error);
            error = nullptr;
            continue;
        }
        gint windows = atspi_accessible_get_child_count(program, nullptr);
        // Only the top-level windows that are alerts or dialogs are opened: the main window's
        // web content is never walked.
        for (gint w = 0; w < windows; ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(program, w, nullptr);
            if (!window) continue;
            AtspiRole role = role_of(window);
            if (role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_DIALOG) {
                nlohmann::json dialog = {{"texts", nlohmann::json::array()}, {"buttons", nlohmann::json::array()}};
                collect(window, dialog);
                dialogs.push_back(dialog);
            }
            g_object_unref(window);
        }
        g_object_unref(program);
    }
    g_object_unref(desktop);
    std::puts(dialogs.dump().c_str());
    return 0;
}
