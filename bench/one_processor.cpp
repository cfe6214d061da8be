// Preloaded into a program (LD_PRELOAD), makes it see one processor: the
// encoder then keeps its analysis on the coding thread, which is how a
// one-processor machine runs it (bench/compare_modes.sh).
#include <sys/sysinfo.h>

extern "C" int get_nprocs() noexcept { return 1; }
extern "C" int get_nprocs_conf() noexcept { return 1; }
