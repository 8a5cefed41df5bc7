#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
// What the two sides say is in guard_protocol.h.
class NavigationGuard {
public:
    // Whether the main frame of a page may load the address; main thread.
    using Question = std::function<bool(const std::string& url)>;

    // A guard listening on a fresh socket; an error when its extension is missing or the socket
    // cannot be made (no navigation would then be guarded). The web contexts own it and hand it
    // to each web view; a web process's connection keeps it as long as that process asks.
    static Result<std::shared_ptr<NavigationGuard>> start();
    ~NavigationGuard();

    // Makes the context's web processes load the guard's extension, with this guard's socket.
    void guard_context(WebKitWebContext* context);
    // Withdraws that from a context that outlives its owner.
    void release_context(WebKitWebContext* context);

    // The page's questions go to `question` until it is withdrawn, and its main frame gets
    // `scripts` at the start of each document; a page without them loads everything and runs
    // nothing of the program's (pop-ups, which the program does not judge).
    void add_page(guint64 page_id, Question question, std::vector<std::string> scripts);
    void remove_page(guint64 page_id);

    // The answer to one question line of an authorised peer; nothing for a line that is no
    // question, after which the peer is cut off.
    std::optional<std::string> answer_line(const std::string& line);
    const std::string& token() const { return m_token; }
    const std::string& socket_path() const { return m_socket_path; }
    // The folder the web processes load the extension from.
    const std::string& extension_folder() const { return m_extension_folder; }

    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

private:
    NavigationGuard() = default;
    Status listen();
    static gboolean on_incoming(GSocketService* service, GSocketConnection* connection, GObject* source,
                                gpointer data);

    std::weak_ptr<NavigationGuard> m_self;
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
