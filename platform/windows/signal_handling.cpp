#include "platform/signal_handling.h"

namespace zrk::platform {

// Console control events go to a handler list that a library can only add
// to; nothing of ours is taken over, so there is nothing to keep.
struct KeepSignalHandling::Saved {};

KeepSignalHandling::KeepSignalHandling() = default;
KeepSignalHandling::~KeepSignalHandling() = default;

}  // namespace zrk::platform
