// Free descriptors on Windows (see descriptors.h): handles have no limit
// that a run of the program comes near, and it makes no pipes of its own.
#include "platform/descriptors.h"

namespace vidrask {

std::int64_t free_descriptors() {
    return kPlentyOfDescriptors;
}

}  // namespace vidrask
