#pragma once

#include <glib-object.h>

#include <utility>

namespace velko::platform::gtk {

// Owns one reference to a GObject and drops it when it goes. Adopting takes over a reference
// the caller already holds (a *_new result); `retain` adds one of its own.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (T* object = std::exchange(m_object, nullptr)) g_object_unref(object);
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

// Owns a GError and frees it when it goes; `out()` hands its slot to a GLib call.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (m_error) g_error_free(m_error);
    }
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    const char* message() const { return m_error ? m_error->message : "unknown error"; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    GError* m_error = nullptr;
};

// Owns a g_malloc'ed string.
class GCharPtr {
public:
    explicit GCharPtr(gchar* text) : m_text(text) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_text); }
    const gchar* get() const { return m_text; }

private:
    gchar* m_text;
};

}  // namespace velko::platform::gtk
