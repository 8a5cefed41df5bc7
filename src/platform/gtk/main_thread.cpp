#include "platform/gtk/main_thread.h"

#include <algorithm>
#include <memory>

#include "base/panic.h"

namespace velko::platform::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    run_guarded([data] { (*static_cast<Task*>(data))(); });
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

// A weak reference that any thread may drop.
struct WeakView {
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
    ~WeakView() { g_weak_ref_clear(&ref); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    GWeakRef ref;
};

}  // namespace

namespace {

void attach_task(GSource* source, std::function<void()> task) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new Task(std::move(task)), delete_task);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

void queue_on_main_thread(std::function<void()> task) { attach_task(g_idle_source_new(), std::move(task)); }

void queue_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task) {
    attach_task(g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()))),
                std::move(task));
}

void run_on_main_thread(std::function<void()> task) {
    if (g_main_context_is_owner(g_main_context_default())) {
        task();
        return;
    }
    queue_on_main_thread(std::move(task));
}

ScriptEvaluator script_evaluator_for(WebKitWebView* view) {
    auto weak = std::make_shared<WeakView>(view);
    return [weak](std::string script) {
        run_on_main_thread([weak, script = std::move(script)] {
            auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref));
            if (!target) return;
            webkit_web_view_evaluate_javascript(target, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            g_object_unref(target);
        });
    };
}

}  // namespace velko::platform::gtk
