// An encoder configured with chosen settings whose bit buffer the tests fill
// and empty directly, for the tag writers that run around the audio frames.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "korb.h"
#include "state.h"

namespace korb::test {

class ConfiguredEncoder {
public:
    // Applies the settings, derives the configuration and empties the bit
    // buffer of whatever the bitstream start put there.
    explicit ConfiguredEncoder(const std::function<void(EncoderFlags&)>& settings = {});
    ~ConfiguredEncoder();
    ConfiguredEncoder(const ConfiguredEncoder&) = delete;
    ConfiguredEncoder& operator=(const ConfiguredEncoder&) = delete;

    EncoderFlags& flags() { return *flags_; }
    EncoderState& state() { return *flags_->state; }
    int configure_result() const { return configure_result_; }

    // Everything pending in the bit buffer, copied out with or without the
    // music CRC update.
    std::vector<uint8_t> take_bytes(bool update_crc = false);

private:
    EncoderFlags* flags_;
    int configure_result_;
};

}  // namespace korb::test
