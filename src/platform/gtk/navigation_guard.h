#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/gtk/gobject_ptr.h"

namespace velko::platform::gtk {

// The program's side of the navigation guard: WebKit's web processes load the guard's extension
// (installed beside the program, or in the build tree), which puts every request for a main
// frame's document to the program before it is sent, and waits for the answer. The questions
// arrive on a socket in a folder that only this user can enter, from peers of this user that
// know the run's random token; each is answered on the main thread by the view whose page asked.
// The same peers fetch a page's scripts, which the extension runs in the page's main frame only.
class NavigationGuard {
public:
    // Where the extension sends a refused request instead: a scheme nothing serves, so that the
    // load fails before anything leaves and the page stays.
    static constexpr std::string_view REFUSED_ADDRESS = "velko-refused:";
    // The name of the extension's message to a view for a key press (Ctrl held, neither Alt nor
    // Meta) that reached every listener of the page scripts in the main frame's document; its
    // parameter is the key's value.
    static constexpr std::string_view KEY_PRESS_MESSAGE = "velko-key-press";

    // Whether the main frame of a page may load the address; main thread.
    using Question = std::function<bool(const std::string& url)>;

    // The guard of this process, started at the first call; an error when its extension is
    // missing or its socket cannot be made (no navigation would then be guarded).
    static Result<NavigationGuard*> instance();

    // Makes the context's web processes load the guard's extension.
    void guard_context(WebKitWebContext* context);

    // The page's questions go to `question` until it is withdrawn, and its main frame gets
    // `scripts` at the start of each document; a page without them loads everything and runs
    // nothing of the program's (pop-ups, which the program does not judge).
    void add_page(guint64 page_id, Question question, std::vector<std::string> scripts);
    void remove_page(guint64 page_id);

    // Answers one question as the page's owner decides it.
    bool answer(guint64 page_id, const std::string& url);
    // The scripts of the page's main frame; none for a page that was not added.
    const std::vector<std::string>& scripts(guint64 page_id) const;
    bool is_authorised_peer(GSocketConnection* connection) const;
    const std::string& token() const { return m_token; }
    const std::string& socket_path() const { return m_socket_path; }
    // The folder the web processes load the extension from.
    const std::string& extension_folder() const { return m_extension_folder; }

    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

private:
    NavigationGuard() = default;
    Status start();

    std::string m_extension_folder;
    std::string m_folder;
    std::string m_socket_path;
    std::string m_token;
    GObjectPtr<GSocketService> m_service;
    struct Page {
        Question question;
        std::vector<std::string> scripts;
    };
    std::map<guint64, Page> m_pages;
};

}  // namespace velko::platform::gtk
