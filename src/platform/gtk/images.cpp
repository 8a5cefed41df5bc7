#include "platform/gtk/images.h"


namespace velko::platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from_image(const Image& image) {
    constexpr uint32_t max_side = 1u << 14;
    if (image.width == 0 || image.height == 0 || image.width > max_side ||
        image.height > max_side) {
        return {};
    }
    size_t stride = size_t{image.width} * 4;
    if (image.rgba.size() != stride * image.height) return {};
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(stride)));
    g_bytes_unref(bytes);
    return pixbuf;
}

std::vector<GObjectPtr<GdkPixbuf>> pixbufs_from_images(const std::vector<Image>& images) {
    std::vector<GObjectPtr<GdkPixbuf>> result;
    for (const Image& image : images) {
        if (auto pixbuf = pixbuf_from_image(image)) result.push_back(std::move(pixbuf));
    }
    return result;
}

}  // namespace velko::platform::gtk
