#include "config/app_context.h"

#include "base/panic.h"
#include "config/build_config.h"
#include "embedded/icons.h"

namespace velko::config {

std::optional<platform::Image> load_window_icon(int size) {
    if (size <= 0) size = 32;
    // The compiled-in icons, smallest first; the one that fits the size best is taken.
    for (std::string_view png : {icons::_32X32_PNG, icons::_128X128_PNG, icons::_128X128_2X_PNG}) {
        Result<RgbaImage> image = decode_png(png);
        if (image && image->width >= static_cast<uint32_t>(size)) return std::move(image).value();
    }
    Result<RgbaImage> largest = decode_png(icons::_128X128_2X_PNG);
    if (!largest) return std::nullopt;
    return std::move(largest).value();
}

shell::ApplicationContext app_context() {
    shell::ApplicationContext context;
    shell::Config& config = context.config;
    config.product_name = PRODUCT_NAME;
    config.version = VERSION;
    config.identifier = IDENTIFIER;

    Result<Url> frontend = parse_url(build::SIGN_IN_URL);
    if (!frontend) panic("the built-in sign-in address does not parse: " + frontend.error().message);
    config.frontend_url = *frontend;
    config.program.sign_in_url = *frontend;
    config.program.update_check_interval = std::chrono::seconds(build::UPDATE_CHECK_INTERVAL_S);
    config.program.embed_hosts = shell::parse_embed_hosts(build::EMBED_HOSTS);
    config.program.authorize_popup_host = build::AUTHORIZE_POPUP_HOST;

    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};

    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({build::UPDATE_ENDPOINT_URL});
    updater["pubkey"] = build::UPDATE_PUBLIC_KEY;
    config.service_settings.emplace("updater", std::move(updater));
    config.extra_ca_file = build::EXTRA_CA_FILE;
    config.max_installer_bytes = build::MAX_INSTALLER_BYTES;

    context.default_window_icon = load_window_icon();

    Result<Version> version = parse_version(VERSION);
    if (!version) panic("the built-in version does not parse: " + version.error().message);
    context.package_info = shell::PackageInfo{.name = PRODUCT_NAME,
                                              .version = *version,
                                              .authors = "",
                                              .description = "",
                                              .package_name = PACKAGE_NAME};
    context.grant = build_page_grant(*frontend);
    return context;
}

}  // namespace velko::config
