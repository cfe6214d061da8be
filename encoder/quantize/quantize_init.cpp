#include "quantize/quantize_init.h"

#include "quantize/huffman_count.h"
#include "quantize/quant_tables.h"
#include "state.h"

namespace korb {

void quantize_init(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    if (st.quant_tables_ready) return;
    st.quant_tables_ready = 1;
    st.side_info.main_data_begin = 0;
    build_quant_tables();
    region_split_init(st);
}

}  // namespace korb
