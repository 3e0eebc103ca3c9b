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

}  // namespace korvath
