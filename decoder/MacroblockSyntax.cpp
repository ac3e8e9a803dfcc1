#include "MacroblockSyntax.h"

namespace cinelle {

FastDctTable::FastDctTable(const HuffmanTable& t) {
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& c = t.codes[i];
    if (c.value == kDctEscape || c.value == 0) {  // no sign bit
      const int8_t run = c.value == 0 ? FastCoefficient::kEndOfBlock : FastCoefficient::kEscape;
      fill(c.code, int(c.length), FastCoefficient{run, uint8_t(c.length), 0, false});
      continue;
    }
    if (int(c.length) + 1 > kBits) continue;
    for (uint32_t sign = 0; sign < 2; ++sign) {
      fill((c.code << 1) | sign, int(c.length) + 1,
           FastCoefficient{int8_t(c.value >> 8), uint8_t(c.length + 1), uint8_t(c.value & 0xFF),
                           sign == 1});
    }
  }
}

void FastDctTable::fill(uint32_t bits, int length, FastCoefficient v) {
  const int shift = kBits - length;
  for (uint32_t k = 0; k < (1u << shift); ++k) e[(bits << shift) + k] = v;
}

LongDctTable::LongDctTable(const HuffmanTable& t) {
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& c = t.codes[i];
    const int length = int(c.length);
    if (c.value == kDctEscape || c.value == 0 || length + 1 <= FastDctTable::kBits) continue;
    const int rest = length - kPrefixBits;  // the prefix is six zero bits
    for (uint32_t sign = 0; sign < 2; ++sign) {
      const uint32_t bits = ((c.code & ((1u << rest) - 1)) << 1) | sign;
      const int shift = kBits - (rest + 1);
      for (uint32_t k = 0; k < (1u << shift); ++k)
        e[(bits << shift) + k] = FastCoefficient{int8_t(c.value >> 8), uint8_t(length + 1),
                                                 uint8_t(c.value & 0xFF), sign == 1};
    }
  }
}

namespace {

bool readMotionCodes(BitBuffer& r, MotionCodes& m, int rSize) {
  m.horizontalCode = mvHuffman.decode(r);
  if (m.horizontalCode == kVlcError) return false;
  m.horizontalR = (m.horizontalCode != 0 && rSize >= 1) ? uint8_t(r.getBits(rSize)) : 0;
  m.verticalCode = mvHuffman.decode(r);
  if (m.verticalCode == kVlcError) return false;
  m.verticalR = (m.verticalCode != 0 && rSize >= 1) ? uint8_t(r.getBits(rSize)) : 0;
  return true;
}

}  // namespace

bool readMacroblockHeader(BitBuffer& r, const PictureHeader& picture, uint8_t quantiserScale,
                          MacroblockHeader& h) {
  const HuffmanTable* typeTable = macroblockTypeTable(picture.type);
  if (!typeTable) return false;
  const int typeValue = typeTable->decode(r);
  const MacroblockTypeFlags* flags = macroblockTypeFlags(picture.type, typeValue);
  if (!flags) return false;
  h.typeValue = typeValue;
  h.intra = flags->intra;
  h.quant = flags->quant;
  h.motionForward = flags->motionForward;
  h.motionBackward = flags->motionBackward;
  h.pattern = flags->pattern;
  h.quantiserScale = h.quant ? uint8_t(r.getBits(5)) : quantiserScale;
  if (h.motionForward && !readMotionCodes(r, h.forward, picture.forwardRSize)) return false;
  if (h.motionBackward && !readMotionCodes(r, h.backward, picture.backwardRSize)) return false;
  h.codedBlockPattern = 0;
  if (h.pattern) {
    const int cbp = cbpHuffman.decode(r);
    if (cbp == kVlcError) return false;
    h.codedBlockPattern = uint8_t(cbp);
  }
  return true;
}

int reconstructVector(int f, int code, int r, int previous) {
  if (code == 0) return previous;
  const int complement = f > 1 ? f - 1 - r : 0;
  int little = code * f;
  if (little < 1)
    little += complement;
  else
    little -= complement;
  const int v = previous + little;
  if (-16 * f <= v && v < 16 * f) return v;
  return little < 1 ? v + 32 * f : v - 32 * f;
}

void macroblockVectors(const PictureHeader& picture, const MacroblockHeader& h,
                       const int previous[4], int vectors[4]) {
  auto component = [](int f, int code, int r, int prev) {
    return reconstructVector(f, code, r, prev);
  };
  if (picture.type == kPPicture) {
    if (h.motionForward && !h.intra) {
      vectors[0] =
          component(picture.forwardF, h.forward.horizontalCode, h.forward.horizontalR, previous[0]);
      vectors[1] =
          component(picture.forwardF, h.forward.verticalCode, h.forward.verticalR, previous[1]);
    } else {
      vectors[0] = vectors[1] = 0;
    }
    vectors[2] = vectors[3] = 0;
  } else if (picture.type == kBPicture) {
    if (h.intra) {
      vectors[0] = vectors[1] = vectors[2] = vectors[3] = 0;
      return;
    }
    if (h.motionForward) {
      vectors[0] =
          component(picture.forwardF, h.forward.horizontalCode, h.forward.horizontalR, previous[0]);
      vectors[1] =
          component(picture.forwardF, h.forward.verticalCode, h.forward.verticalR, previous[1]);
    } else {
      vectors[0] = previous[0];
      vectors[1] = previous[1];
    }
    if (h.motionBackward) {
      vectors[2] = component(picture.backwardF, h.backward.horizontalCode, h.backward.horizontalR,
                             previous[2]);
      vectors[3] =
          component(picture.backwardF, h.backward.verticalCode, h.backward.verticalR, previous[3]);
    } else {
      vectors[2] = previous[2];
      vectors[3] = previous[3];
    }
  }
}

}  // namespace cinelle
