#include "platform/platform.h"

namespace velko::platform {

// A desktop without the bridge scheme has no unclaimed requests to answer.
void Platform::set_unclaimed_scheme_handler(std::function<void(SchemeRequest, SchemeResponder)>) {}

}  // namespace velko::platform
