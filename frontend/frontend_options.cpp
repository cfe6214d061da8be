#include "frontend_options.h"

namespace korb {

FrontEndOptions frontend_options;

}  // namespace korb
