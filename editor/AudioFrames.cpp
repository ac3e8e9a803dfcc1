#include "AudioFrames.h"

namespace cinelle {

namespace {

// Bit rates in kbit/s by layer (I, II, III) and index; 0 for free format
// and the forbidden index 15.
constexpr int kBitRates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr double kSampleRates[4] = {44.1, 48.0, 32.0, 1.0};  // kHz; index 3 is reserved

// 1 for Layer I, 2 for II, 3 for III, 0 for the reserved code.
int layerOf(const uint8_t* header) {
  const int code = (header[1] >> 1) & 3;
  return code == 0 ? 0 : 4 - code;
}

}  // namespace

int audioFrameLength(const uint8_t* header) {
  const int layer = layerOf(header);
  if (layer == 0) return 0;
  const int bitRate = kBitRates[layer - 1][header[2] >> 4];
  const double sampleRate = kSampleRates[(header[2] >> 2) & 3];
  const int padding = (header[2] >> 1) & 1;
  if (layer == 1) return int(48.0 * bitRate / sampleRate + 0.001) + 4 * padding;
  return int(144.0 * bitRate / sampleRate + 0.001) + padding;
}

double audioFrameTicks(const uint8_t* header) {
  const int layer = layerOf(header);
  const int rateIndex = (header[2] >> 2) & 3;
  if (layer == 0 || rateIndex == 3) return 0.0;
  const double samples = layer == 1 ? 384.0 : 1152.0;
  return samples * 90.0 / kSampleRates[rateIndex];
}

std::vector<size_t> audioFrameChain(const uint8_t* p, size_t n) {
  std::vector<size_t> chain;
  size_t i = 0;
  while (i < n) {
    if (isAudioSync(p + i, n - i)) {
      chain.push_back(i);
      if (n - i < 4) break;
      const int length = audioFrameLength(p + i);
      i += (length >= 1 && length <= 2016) ? size_t(length) : 1;
    } else if (!chain.empty()) {
      i = chain.front() + 1;
      chain.clear();
    } else {
      ++i;
    }
  }
  return chain;
}

}  // namespace cinelle
