#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unit/platform/desktop_session.h"

namespace velko::test {

// What pages report to a test server, collected across its threads.
class Reports {
public:
    void add(std::string report) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    bool contains(const std::string& report) const {
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_reports) {
            if (r == report) return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

// A test of the real desktop platform. The test drives GLib's main context itself, so that it
// can wait for the engine between its steps; a generous limit keeps a broken build from hanging
// (it is a guard, not a measure of speed).
class DesktopTest : public testing::Test {
protected:
    void SetUp() override {
        platform = platform::make_desktop_platform();
        auto status = platform->init();
        ASSERT_TRUE(status.ok()) << status.error().message;
    }

    // Iterates the main context until `done` holds; false when the guard ran out first.
    static bool pump_until(const std::function<bool()>& done, int guard_seconds = 60) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
        guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
        }
        g_source_remove(tick);
        return done();
    }

    // A window description on `url` with its own profile folder in the test's temporary folder.
    platform::WindowSpec window_on(const std::string& url, const std::string& profile = "profile") {
        platform::WindowSpec window_spec;
        window_spec.label = "main";
        window_spec.title = "Velko Email";
        window_spec.url = url;
        window_spec.data_folder = folders.file(profile);
        return window_spec;
    }

    TempFolder folders;
    std::unique_ptr<platform::Platform> platform;
};

}  // namespace velko::test
