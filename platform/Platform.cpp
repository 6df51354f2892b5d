/*
 * Gives the abstract desktop interface its out-of-line virtual destructor.
 */
#include "Platform.h"

namespace cindervale::platform {

Platform::~Platform() = default;

} // namespace cindervale::platform
