// Copying an encoder's settings: the copy, configured on its own, writes the
// same stream as the record it was copied from.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "korb.h"
#include "library_encode.h"
#include "signals.h"

namespace korb {
namespace {

// Owns an encoder record that starts with default settings and is closed at the end of the scope.
struct Record {
    EncoderFlags* flags = encoder_new();
    ~Record() { encoder_close(flags); }
};

// Sets the input format and configures the record itself, so it must be given one that has not
// been configured yet. Original and copy go through the same steps, leaving the copied settings as
// the only possible source of a difference.
std::vector<uint8_t> encode(EncoderFlags& flags, const test::Pcm& pcm) {
    set_input_channels(flags, pcm.channels);
    set_input_rate_hz(flags, pcm.rate);
    EXPECT_EQ(derive_configuration(flags), 0);
    std::vector<uint8_t> mp3;
    test::feed_and_flush(flags, pcm, mp3);
    return mp3;
}

TEST(SettingsCopy, EncodesAsTheOriginal) {
    const std::vector<std::function<void(EncoderFlags&)>> settings = {
        [](EncoderFlags&) {},
        [](EncoderFlags& f) {
            apply_preset(f, 1001);  // the preset keeps tuning in the state
            id3_set_title(f, "A title longer than thirty characters");
            id3_set_genre(f, "Jazz");
            id3_pad_v2(f);
        },
        [](EncoderFlags& f) {
            set_vbr_mode(f, Abr);
            set_abr_kbps(f, 96);
            set_lowpass_hz(f, 12000);
            set_output_rate_hz(f, 32000);
            set_channel_mode(f, Mono);
            set_crc_protected(f, 1);
            id3_set_year(f, "1999");
        },
    };
    const test::Pcm pcm = test::music_like(44100, 2, 20000, 6);
    for (size_t i = 0; i < settings.size(); ++i) {
        // A new pair for each group of settings, because encoding configures both records and
        // configured records can no longer be copied.
        Record original, copy;
        settings[i](*original.flags);
        // The copy is made before either record is configured; doing it after the first encode
        // would be refused.
        ASSERT_EQ(encoder_copy_settings(*copy.flags, *original.flags), 0);
        EXPECT_EQ(encode(*copy.flags, pcm), encode(*original.flags, pcm)) << "settings " << i;
    }
}

// A configured record is refused both as the source and as the target.
TEST(SettingsCopy, RefusesConfiguredRecords) {
    Record configured, fresh;
    ASSERT_EQ(derive_configuration(*configured.flags), 0);
    EXPECT_EQ(encoder_copy_settings(*fresh.flags, *configured.flags), -1);
    EXPECT_EQ(encoder_copy_settings(*configured.flags, *fresh.flags), -1);
}

}  // namespace
}  // namespace korb
