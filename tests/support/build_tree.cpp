/*
 * Fills one BuildTree, on first use, from KORB_ macros whose order here must match the struct's
 * field order.
 */
#include "build_tree.h"

namespace korb::test {

const BuildTree& build_tree() {
    static const BuildTree tree{KORB_SOURCE_DIR, KORB_BUILD_DIR,    KORB_MANUAL_PAGE, KORB_CMAKE,
                                KORB_CXX,        KORB_CC,           KORB_LIBDIR,      KORB_LINK_OPTIONS,
                                KORB_SHARED != 0, KORB_ABI_VERSION};
    return tree;
}

}  // namespace korb::test
