#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace velko::platform::gtk {

// A pixbuf holding a copy of `image`; empty when the image's pixel data does not match its
// width and height.
GObjectPtr<GdkPixbuf> pixbuf_from_image(const Image& image);

// The pixbufs of every usable image, in order.
std::vector<GObjectPtr<GdkPixbuf>> pixbufs_from_images(const std::vector<Image>& images);

}  // namespace velko::platform::gtk
