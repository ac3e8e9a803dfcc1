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

namespace {

// AC-3 bit rates in kbit/s by frmsizecod / 2.
constexpr int kAc3BitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAc3SampleRates[3] = {48000, 44100, 32000};

}  // namespace

int ac3FrameLength(const uint8_t* h) {
  const int fscod = h[4] >> 6, code = h[4] & 0x3F;
  if (fscod == 3 || code >= 38) return 0;
  const int rate = kAc3BitRates[code / 2], fs = kAc3SampleRates[fscod];
  // 16-bit words: 1536 samples at the bit rate; 44.1 kHz frames of odd codes
  // carry one word more.
  const int words = rate * 96000 / fs + (fscod == 1 ? (code & 1) : 0);
  return 2 * words;
}

double ac3FrameTicks(const uint8_t* h) {
  const int fscod = h[4] >> 6;
  return fscod == 3 ? 0.0 : 1536.0 * 90000.0 / kAc3SampleRates[fscod];
}

double frameTicks(const uint8_t* header, AudioCoding coding) {
  switch (coding) {
    case AudioCoding::Ac3:
      return ac3FrameTicks(header);
    case AudioCoding::Lpcm:
      return kLpcmFrameTicks;
    default:
      return audioFrameTicks(header);
  }
}

int lpcmFrameLength(const uint8_t* h) {
  const int bits = 16 + 4 * (h[5] >> 6);                  // 16, 20 or 24 (3: reserved)
  const int samples = ((h[5] >> 4) & 3) == 1 ? 160 : 80;  // 96 or 48 kHz
  const int channels = (h[5] & 7) + 1;
  return (h[5] >> 6) == 3 ? 0 : samples * channels * bits / 8;
}

std::vector<size_t> audioFrameChain(const uint8_t* p, size_t n, AudioCoding coding) {
  const bool ac3 = coding == AudioCoding::Ac3;
  std::vector<size_t> chain;
  size_t i = 0;
  while (i < n) {
    if (ac3 ? isAc3Sync(p + i, n - i) : isAudioSync(p + i, n - i)) {
      chain.push_back(i);
      if (n - i < (ac3 ? 5u : 4u)) break;
      const int length = ac3 ? ac3FrameLength(p + i) : audioFrameLength(p + i);
      const int most = ac3 ? 3840 : 2016;
      i += (length >= 1 && length <= most) ? size_t(length) : 1;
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
