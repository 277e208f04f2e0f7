// Writes the board's alarm sound: a two-tone warble, 2 channels, 48 kHz, 16-bit PCM, 1.85 s.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Appends v little-endian, low byte first, as WAV headers require; 0x1234 gives 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_alarm OUT.wav\n");
        return 2;
    }
    constexpr std::uint32_t kRate = 48000;
    constexpr std::uint16_t kChannels = 2;
    constexpr double kSeconds = 1.85;
    constexpr double kPi = 3.14159265358979323846;
    // 48000 × 1.85 gives 88800 frames; at two channels of two bytes each that is 355200 data
    // bytes.
    const auto frames = static_cast<std::uint32_t>(kRate * kSeconds);
    const std::uint32_t dataBytes = frames * kChannels * 2;

    std::vector<std::uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: 36 header bytes up to the data size, plus
    // the samples.
    put32(wav, 36 + dataBytes);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, kChannels);
    put32(wav, kRate);
    // Byte rate: 48000 × 2 × 2 = 192000. The block align below is 4 bytes per frame.
    put32(wav, kRate * kChannels * 2);
    put16(wav, kChannels * 2);
    put16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put32(wav, dataBytes);

    // Four beeps of 0.3 s, alternating 2.2 and 2.9 kHz, with short fades against clicks.
    double phase = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A beep starts every 0.46 s; t = 1.0 gives beep 2 and inBeep 0.08. From 1.84 s beep is 4
        // and stays silent.
        const int beep = static_cast<int>(t / 0.46);
        const double inBeep = t - beep * 0.46;
        double amplitude = 0;
        if (beep < 4 && inBeep < 0.3) {
            // Ramps in and out over 10 ms; at inBeep 0.005 the fade is 0.5.
            const double fade = std::min({1.0, inBeep / 0.01, (0.3 - inBeep) / 0.01});
            amplitude = 0.55 * fade;
        }
        const double freq = (beep % 2 == 0) ? 2200.0 : 2900.0;
        // The phase is accumulated rather than taken as freq × t, so the wave does not jump where
        // the tone changes.
        phase += 2 * kPi * freq / kRate;
        // The peak stays within 0.55 × (0.8 + 0.2), so the 16-bit conversion below cannot
        // overflow.
        const double s = amplitude * (0.8 * std::sin(phase) + 0.2 * std::sin(3 * phase));
        const auto sample = static_cast<std::int16_t>(std::lround(s * 32767));
        for (int c = 0; c < kChannels; ++c) put16(wav, static_cast<std::uint16_t>(sample));
    }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    // A short write or a failed close both give exit code 1.
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
