#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/context.h"

namespace velko::config {

inline constexpr const char* PRODUCT_NAME = "Velko Email";
inline constexpr const char* VERSION = "0.1.28";
inline constexpr const char* IDENTIFIER = "email.velko.desktop";
inline constexpr const char* PACKAGE_NAME = "velko-email";

// The program's built-in configuration, read into the record the shell is built from. Reads no
// file, setting or environment variable. A built-in text that does not parse is a panic.
shell::ApplicationContext app_context();

// The window icon made from the icons compiled into the executable, at `size` pixels square
// (taken as 32 when 0 or less); nothing when none can be decoded.
std::optional<platform::Image> load_window_icon(int size = 32);

// The service's host in pattern form: "https://" + host (with its port, when it has one) + "/*".
std::string service_origin_pattern(const Url& sign_in_url);

// The fixed table of page commands admitted for window "main".
shell::PageGrant build_page_grant(const Url& sign_in_url);

}  // namespace velko::config
