#include "driver.h"

namespace korb {

int run_program(int, char**) { return 0; }

}  // namespace korb
