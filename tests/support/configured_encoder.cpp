/*
 * Creates an encoder, applies the caller's settings, derives the configuration and drains the bit
 * buffer, so a test starts with nothing pending.
 */
#include "configured_encoder.h"

#include <stdexcept>

#include "bitstream/bitstream.h"

namespace korb::test {

ConfiguredEncoder::ConfiguredEncoder(const std::function<void(EncoderFlags&)>& settings)
    : flags_(encoder_new()) {
    if (!flags_) throw std::runtime_error("encoder_new failed");
    if (settings) settings(*flags_);
    // The result is only stored, whatever it is; a test reads it through configure_result.
    configure_result_ = derive_configuration(*flags_);
    // take_bytes copies from this buffer, so it has to exist first.
    if (!flags_->state->output.bit_buffer.bytes) bitbuffer_init(flags_->state->output);
    take_bytes();
}

ConfiguredEncoder::~ConfiguredEncoder() { encoder_close(flags_); }

std::vector<uint8_t> ConfiguredEncoder::take_bytes(bool update_crc) {
    std::vector<uint8_t> bytes(static_cast<size_t>(output_buffer_bytes(*flags_)));
    int n = copy_out(flags_->state->output, bytes.data(), static_cast<int>(bytes.size()), update_crc);
    if (n < 0) throw std::runtime_error("copy_out failed");
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

}  // namespace korb::test
