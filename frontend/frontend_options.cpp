/*
 * Gives each thread its own settings record, starting from the defaults.
 */
#include "frontend_options.h"

namespace korb {

thread_local FrontEndOptions frontend_options;

}  // namespace korb
