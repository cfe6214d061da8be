/*
 * Copies the top-band setting into the coding state on every call, but clears main_data_begin and
 * builds tables and region split once per state.
 */
#include "quantize/quantize_init.h"

#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/huffman_count.h"
#include "quantize/quant_tables.h"

namespace korb {

void quantize_init(const Configuration& cfg, CodingState& st) {
    st.measure_top_band = cfg.measure_top_band;
    if (st.quant_tables_ready) return;
    st.quant_tables_ready = 1;
    st.side_info.main_data_begin = 0;
    build_quant_tables();
    region_split_init(cfg, st);
}

}  // namespace korb
