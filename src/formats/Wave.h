// RIFF/WAVE sounds, which go out and back as they are stored: what a list
// says of one, read from its "fmt " chunk.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvath {

// The channels and sample rate of a RIFF/WAVE sound: "2 channels 44100 Hz",
// "1 channel 22050 Hz". Empty when the content is no WAVE form or no whole
// "fmt " chunk lies in it; never fails.
std::string DescribeSound(std::span<const uint8_t> riff);

// All that the whole sound tells of itself: its encoding, the bits of a
// sample, channels and rate, and its length from the size of its "data"
// chunk (as much of it as the content holds): "PCM 16-bit, 2 channels 44100
// Hz, 1.50 s". Empty when DescribeSound is; never fails.
std::string SoundDetails(std::span<const uint8_t> riff);

}  // namespace korvath
