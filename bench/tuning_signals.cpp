#include "tuning_signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace korb::test {

namespace {

// Samples in double, interleaved like Pcm, brought to 16 bits at the end.
struct Buffer {
    int rate;
    int channels;
    std::vector<double> x;
    size_t frames() const { return x.size() / channels; }
    double& at(size_t i, int c) { return x[i * channels + c]; }
};

// A two-pole resonator at hz with the given bandwidth: the building block of
// the plucked strings, the formants and the claps.
struct Resonator {
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
    void tune(double hz, double bandwidth_hz, int rate) {
        double r = std::exp(-M_PI * bandwidth_hz / rate);
        a1 = 2 * r * std::cos(2 * M_PI * hz / rate);
        a2 = -r * r;
        gain = 1 - r;  // about unity gain at the centre
    }
    double step(double in) {
        double y = gain * in + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A rising and falling edge of length ramp over [start, end): 0..1.
double envelope(double t, double start, double end, double ramp) {
    if (t < start || t >= end) return 0;
    return std::min({1.0, (t - start) / ramp, (end - t) / ramp});
}

// Adds a decaying partial (a struck or plucked string's) from sample start:
// amplitude * exp(-decay * t) * sin(2 pi hz t), by recurrence, until it has
// died away.
void add_decaying_partial(Buffer& b, int channel, size_t start, double hz, double amplitude, double decay) {
    double w = 2 * M_PI * hz / b.rate;
    double r = std::exp(-decay / b.rate);
    double c = 2 * r * std::cos(w);
    double y1 = 0, y2 = -amplitude * std::sin(w) / r;  // the values at start and one sample before
    double level = amplitude;
    for (size_t i = start + 1; i < b.frames() && level > 1e-6; ++i) {
        double y = c * y1 - r * r * y2;
        b.at(i, channel) += y;
        y2 = y1;
        y1 = y;
        level *= r;
    }
}

// Held chords of pure tones, five seconds each with short crossfades, panned
// apart: the steady tonal peaks whose noise must stay below masking.
void steady_tones(Buffer& b) {
    const std::vector<std::vector<double>> chords = {
        {220.0, 277.18, 329.63, 440.0, 2489.0},
        {261.63, 329.63, 392.0, 523.25, 1046.5},
        {196.0, 246.94, 293.66, 392.0, 587.33, 3136.0},
        {174.61, 220.0, 261.63, 349.23, 1760.0},
    };
    double chord_seconds = 5.0;
    for (size_t i = 0; i < b.frames(); ++i) {
        double t = static_cast<double>(i) / b.rate;
        size_t k = static_cast<size_t>(t / chord_seconds);
        double start = k * chord_seconds;
        const auto& chord = chords[k % chords.size()];
        double e = envelope(t, start, start + chord_seconds, 0.03);
        for (size_t n = 0; n < chord.size(); ++n) {
            double level = 0.25 / (1 + 0.4 * n);
            double v = e * level * std::sin(2 * M_PI * chord[n] * t + n);
            double pan = (n % 2 == 0) ? 0.7 : 0.3;
            b.at(i, 0) += v * pan;
            if (b.channels > 1) b.at(i, 1) += v * (1 - pan);
        }
    }
}

// One sine gliding slowly from 40 Hz to 16 kHz on a logarithmic scale.
void slow_sweep(Buffer& b) {
    double seconds = static_cast<double>(b.frames()) / b.rate;
    double lo = 40.0, hi = 16000.0, k = std::log(hi / lo) / seconds;
    for (size_t i = 0; i < b.frames(); ++i) {
        double t = static_cast<double>(i) / b.rate;
        double phase = 2 * M_PI * lo * (std::exp(k * t) - 1) / k;
        double v = 0.5 * std::sin(phase) * envelope(t, 0, seconds, 0.05);
        for (int c = 0; c < b.channels; ++c) b.at(i, c) = v;
    }
}

// A pitch pipe: held reed notes with every harmonic up to 16 kHz (1/n), each
// note 1.5 s, stepping through the scale.
void pitch_pipe(Buffer& b) {
    const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    double note_seconds = 1.5;
    for (size_t i = 0; i < b.frames(); ++i) {
        double t = static_cast<double>(i) / b.rate;
        size_t k = static_cast<size_t>(t / note_seconds);
        double start = k * note_seconds;
        double f0 = notes[k % 8];
        double e = envelope(t, start, start + note_seconds - 0.1, 0.04);
        double v = 0;
        for (int n = 1; n * f0 < 16000; ++n) v += std::sin(2 * M_PI * n * f0 * t) / n;
        for (int c = 0; c < b.channels; ++c) b.at(i, c) = e * 0.3 * v;
    }
}

// A harpsichord-like instrument: plucked notes every 0.18 s in arpeggios, each
// a series of slightly stretched harmonics whose upper ones die first.
void harpsichord(Buffer& b) {
    const int pattern[] = {0, 4, 7, 12, 16, 19, 24, 19, 16, 12, 7, 4};
    const double roots[] = {130.81, 110.0, 146.83, 98.0};
    double step = 0.18;
    for (int k = 0;; ++k) {
        size_t start = static_cast<size_t>(k * step * b.rate);
        if (start >= b.frames()) break;
        double root = roots[(k / 24) % 4];
        double f0 = root * std::pow(2.0, pattern[k % 12] / 12.0);
        double pan = 0.2 + 0.6 * (pattern[k % 12] / 24.0);
        for (int n = 1; n * f0 < 18000; ++n) {
            double hz = n * f0 * std::sqrt(1 + 0.00008 * n * n);
            double amplitude = 0.12 / std::pow(n, 0.8) * (n % 7 == 0 ? 0.3 : 1.0);
            double decay = 1.5 + 0.5 * n;
            add_decaying_partial(b, 0, start, hz, amplitude * (1 - pan), decay);
            if (b.channels > 1) add_decaying_partial(b, 1, start, hz, amplitude * pan, decay);
        }
    }
}

// Sharp clicks at irregular times over a quiet held pad: any pre-echo is heard
// in the quiet before each click.
void clicks(Buffer& b) {
    std::mt19937 rng(22);
    std::uniform_real_distribution<double> gap(0.05, 0.45), level(0.3, 1.0);
    for (size_t i = 0; i < b.frames(); ++i) {
        double t = static_cast<double>(i) / b.rate;
        double pad = 0.004 * (std::sin(2 * M_PI * 196.0 * t) + std::sin(2 * M_PI * 293.66 * t));
        for (int c = 0; c < b.channels; ++c) b.at(i, c) = pad;
    }
    double seconds = static_cast<double>(b.frames()) / b.rate;
    for (double t = 0.2; t < seconds - 0.1; t += gap(rng)) {
        size_t at = static_cast<size_t>(t * b.rate);
        double a = level(rng);
        // A two-sample click and a 1.5 ms ringing tail, with its own balance per side.
        for (int c = 0; c < b.channels; ++c) {
            double side = c == 0 ? a : a * 0.7;
            b.at(at, c) += side;
            b.at(at + 1, c) -= 0.6 * side;
            add_decaying_partial(b, c, at + 2, 3100.0 + 900.0 * c, 0.3 * side, 700.0);
        }
    }
}

// Castanet-like strokes: bursts of noise through two wooden resonances with a
// few-millisecond decay, in rolls and single strokes, over near silence.
void castanets(Buffer& b) {
    std::mt19937 rng(23);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004), level(0.5, 1.0);
    const double rhythm[] = {0, 0.12, 0.18, 0.24, 0.30, 0.5, 0.75, 0.81, 0.87, 1.0, 1.25, 1.5};
    double bar = 1.75;
    double seconds = static_cast<double>(b.frames()) / b.rate;
    for (double bar_start = 0.1; bar_start < seconds - bar; bar_start += bar) {
        for (double beat : rhythm) {
            size_t at = static_cast<size_t>((bar_start + beat + jitter(rng)) * b.rate);
            double a = level(rng);
            for (int c = 0; c < b.channels; ++c) {
                Resonator low, high;
                low.tune(2200.0 + 150 * c, 400.0, b.rate);
                high.tune(4700.0 - 200 * c, 900.0, b.rate);
                size_t length = static_cast<size_t>(0.03 * b.rate);
                for (size_t i = 0; i < length && at + i < b.frames(); ++i) {
                    double t = static_cast<double>(i) / b.rate;
                    double e = std::exp(-t / 0.004) * std::min(1.0, t / 0.0002);
                    double n = noise(rng) * e;
                    b.at(at + i, c) += a * (4 * low.step(n) + 3 * high.step(n) + 0.15 * n);
                }
            }
        }
    }
}

// A speech-like voice: a glottal pulse train with a falling, rising pitch
// through three formant resonators moving from vowel to vowel, with fricative
// and plosive noise between syllables and pauses between phrases; a lower and
// a higher voice take turns.
void speech(Buffer& b) {
    struct Vowel {
        double f1, f2, f3;
    };
    const Vowel vowels[] = {{730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010},
                            {570, 840, 2410},  {300, 870, 2240},  {660, 1720, 2410}};
    std::mt19937 rng(24);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> pick_vowel(0, 5), pick_consonant(0, 3), phrase_length(4, 8);
    std::uniform_real_distribution<double> syllable_length(0.16, 0.28);

    double t = 0.15, seconds = static_cast<double>(b.frames()) / b.rate;
    int phrase = 0;
    while (t < seconds - 1.0) {
        bool high_voice = phrase % 2 == 1;
        double pitch = high_voice ? 210.0 : 115.0;
        double scale = high_voice ? 1.15 : 1.0;
        int syllables = phrase_length(rng);
        Resonator f1, f2, f3, fricative;
        double glottal = 0, tilt = 0, phase = 0;
        Vowel from = vowels[pick_vowel(rng)];
        for (int s = 0; s < syllables && t < seconds - 0.5; ++s) {
            Vowel to = vowels[pick_vowel(rng)];
            int consonant = pick_consonant(rng);  // 0 none, 1 "s", 2 "sh", 3 a plosive
            double consonant_seconds = consonant == 0 ? 0 : consonant == 3 ? 0.015 : 0.07;
            if (consonant == 1) fricative.tune(6500, 3000, b.rate);
            if (consonant == 2) fricative.tune(3000, 1500, b.rate);
            if (consonant == 3) fricative.tune(1800, 2500, b.rate);
            double length = syllable_length(rng);
            size_t start = static_cast<size_t>(t * b.rate);
            size_t voiced = start + static_cast<size_t>(consonant_seconds * b.rate);
            size_t end = std::min(b.frames(), start + static_cast<size_t>((consonant_seconds + length) * b.rate));
            for (size_t i = start; i < end; ++i) {
                double v = 0;
                if (i < voiced) {
                    double u = static_cast<double>(i - start) / (voiced - start);
                    v = 0.25 * fricative.step(noise(rng)) * std::sin(M_PI * u) * 8;
                } else {
                    double u = static_cast<double>(i - voiced) / (end - voiced);
                    double glide = std::min(1.0, u * 3);  // the formants move in the first third
                    f1.tune(scale * (from.f1 + glide * (to.f1 - from.f1)), 80, b.rate);
                    f2.tune(scale * (from.f2 + glide * (to.f2 - from.f2)), 100, b.rate);
                    f3.tune(scale * (from.f3 + glide * (to.f3 - from.f3)), 150, b.rate);
                    // Declining pitch over the phrase, a rise on each syllable.
                    double hz = pitch * (1.1 - 0.15 * s / syllables) * (1 + 0.08 * std::sin(M_PI * u));
                    phase += hz / b.rate;
                    double pulse = 0;
                    if (phase >= 1) {
                        phase -= 1;
                        pulse = 1;
                    }
                    // Two one-pole lowpasses give the glottal source its falling slope.
                    glottal = 0.96 * glottal + pulse;
                    tilt = 0.7 * tilt + 0.3 * glottal;
                    double source = tilt + 0.02 * noise(rng);
                    double e = std::min({1.0, u / 0.1, (1 - u) / 0.2});
                    v = e * (3 * f1.step(source) + 2.5 * f2.step(source) + 1.5 * f3.step(source));
                }
                for (int c = 0; c < b.channels; ++c) b.at(i, c) += v;
            }
            t += consonant_seconds + length;
            from = to;
        }
        t += 0.35 + 0.1 * (phrase % 3);
        ++phrase;
    }
}

// Applause: many claps of random strength and colour, denser than the ear can
// separate, different in the two channels, over a diffuse rustle.
void applause(Buffer& b) {
    std::mt19937 rng(25);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::exponential_distribution<double> gap(60.0);
    std::uniform_real_distribution<double> colour(900.0, 2600.0), decay(0.004, 0.012), strength(0.2, 1.0);
    double seconds = static_cast<double>(b.frames()) / b.rate;
    for (int c = 0; c < b.channels; ++c) {
        for (double t = gap(rng); t < seconds - 0.05; t += gap(rng)) {
            size_t at = static_cast<size_t>(t * b.rate);
            double a = strength(rng) * strength(rng);
            double d = decay(rng);
            Resonator body;
            body.tune(colour(rng), 1200.0, b.rate);
            size_t length = static_cast<size_t>(6 * d * b.rate);
            for (size_t i = 0; i < length && at + i < b.frames(); ++i) {
                double n = noise(rng) * std::exp(-static_cast<double>(i) / (d * b.rate));
                b.at(at + i, c) += a * (3 * body.step(n) + 0.3 * n);
            }
        }
        double rustle = 0;
        for (size_t i = 0; i < b.frames(); ++i) {
            rustle = 0.9 * rustle + 0.1 * noise(rng);
            b.at(i, c) += 0.05 * rustle;
        }
    }
}

// Scales the buffer so that its peak is at the given level below full scale.
Pcm to_pcm(const Buffer& b, double peak_dbfs) {
    double peak = 1e-9;
    for (double v : b.x) peak = std::max(peak, std::abs(v));
    double scale = 32767.0 * std::pow(10.0, peak_dbfs / 20.0) / peak;
    Pcm p{b.rate, b.channels, {}};
    p.samples.resize(b.x.size());
    for (size_t i = 0; i < b.x.size(); ++i)
        p.samples[i] = static_cast<int16_t>(std::lrint(std::clamp(b.x[i] * scale, -32768.0, 32767.0)));
    return p;
}

// Each item with the generator that writes it.
struct Generator {
    TuningSignal signal;
    void (*fill)(Buffer& b);
};

const std::vector<Generator>& generators() {
    static const std::vector<Generator> list = {
        {{"tones", "held chords of pure tones", 44100, 2}, steady_tones},
        {{"sweep", "a sine gliding from 40 Hz to 16 kHz", 44100, 2}, slow_sweep},
        {{"pitchpipe", "held reed notes with all their harmonics", 44100, 2}, pitch_pipe},
        {{"harpsichord", "plucked arpeggios with decaying harmonics", 44100, 2}, harpsichord},
        {{"clicks", "sharp clicks over a quiet pad", 44100, 2}, clicks},
        {{"castanets", "castanet-like strokes and rolls", 44100, 2}, castanets},
        {{"speech", "a speech-like voice, 48 kHz mono", 48000, 1}, speech},
        {{"applause", "dense claps over a rustle", 44100, 2}, applause},
    };
    return list;
}

}  // namespace

std::vector<TuningSignal> tuning_signals() {
    std::vector<TuningSignal> list;
    for (const auto& g : generators()) list.push_back(g.signal);
    return list;
}

bool make_tuning_signal(const std::string& name, double seconds, Pcm& out) {
    for (const auto& g : generators()) {
        if (name != g.signal.name) continue;
        Buffer b{g.signal.rate, g.signal.channels,
                 std::vector<double>(static_cast<size_t>(seconds * g.signal.rate) * g.signal.channels)};
        g.fill(b);
        out = to_pcm(b, name == "speech" ? -3.0 : -1.0);
        return true;
    }
    return false;
}

}  // namespace korb::test
