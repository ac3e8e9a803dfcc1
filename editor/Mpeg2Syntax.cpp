/*
 * Writes MPEG-2 header syntax field by field into a WrBitStream, and builds or parses program
 * stream pack and PES headers as raw bytes. writeSequence emits the sequence header and, for
 * MPEG-2 only, a sequence extension followed by the display and quant matrix extensions when the
 * SequenceHeader marks them present. packBytes and readPack are inverses for MPEG-2 packs, and
 * readPack also accepts MPEG-1 packs.
 */
#include "Mpeg2Syntax.h"

#include "SystemRecords.h"

namespace cinelle {

namespace {

// An extension start code is always followed by the 4-bit extension id.
void extensionStart(WrBitStream& w, int id) {
  w.putStartCode(StartCode::Extension);
  w.putBits(4, uint32_t(id));
}

// A load flag, then the 64 matrix bytes in stored order only when loading.
void putMatrix(WrBitStream& w, bool load, const std::array<uint8_t, 64>& m) {
  w.putBit(load);
  if (load)
    for (uint8_t v : m) w.putBits(8, v);
}

}  // namespace

void writeSequence(const SequenceHeader& s, WrBitStream& w) {
  s.writeHeader(w);
  if (!s.mpeg2) return;
  extensionStart(w, ExtensionId::Sequence);
  w.putBits(8, uint32_t(s.profileAndLevel));
  w.putBit(s.progressiveSequence);
  w.putBits(2, uint32_t(s.chromaFormat));
  w.putBits(2, uint32_t(s.horizontalSizeExtension));
  w.putBits(2, uint32_t(s.verticalSizeExtension));
  w.putBits(12, uint32_t(s.bitRateExtension));
  // Marker bit.
  w.putBit(1);
  w.putBits(8, uint32_t(s.vbvBufferSizeExtension));
  w.putBit(s.lowDelay);
  w.putBits(2, uint32_t(s.frameRateExtensionN));
  w.putBits(5, uint32_t(s.frameRateExtensionD));
  if (s.hasDisplayExtension) {
    extensionStart(w, ExtensionId::SequenceDisplay);
    w.putBits(3, uint32_t(s.videoFormat));
    w.putBit(s.colourDescription);
    if (s.colourDescription) {
      w.putBits(8, uint32_t(s.colourPrimaries));
      w.putBits(8, uint32_t(s.transferCharacteristics));
      w.putBits(8, uint32_t(s.matrixCoefficients));
    }
    w.putBits(14, uint32_t(s.displayHorizontalSize));
    // Marker bit between the two display sizes.
    w.putBit(1);
    w.putBits(14, uint32_t(s.displayVerticalSize));
  }
  if (const QuantMatrixExtension& q = s.quantMatrices; q.present) {
    extensionStart(w, ExtensionId::QuantMatrix);
    putMatrix(w, q.loadIntra, q.intra);
    putMatrix(w, q.loadNonIntra, q.nonIntra);
    putMatrix(w, q.loadChromaIntra, q.chromaIntra);
    putMatrix(w, q.loadChromaNonIntra, q.chromaNonIntra);
  }
}

void writeIntraCodingExtension(const FrameDisplay& d, WrBitStream& w) {
  extensionStart(w, ExtensionId::PictureCoding);
  // Four 4-bit f_codes of 15 each.
  w.putBits(16, 0xFFFF);  // f_codes: none in an I picture
  w.putBits(2, 0);        // intra_dc_precision: 8 bits
  w.putBits(2, kFramePicture);
  w.putBit(d.topFieldFirst);
  w.putBit(1);  // frame_pred_frame_dct
  w.putBit(0);  // concealment_motion_vectors
  w.putBit(0);  // q_scale_type
  w.putBit(0);  // intra_vlc_format
  w.putBit(0);  // alternate_scan
  w.putBit(d.repeatFirstField);
  w.putBit(d.progressiveFrame);  // chroma_420_type
  w.putBit(d.progressiveFrame);
  w.putBit(0);  // composite_display_flag
}

void packBytes(uint8_t* b, int64_t scr, int muxRate) {
  // The clock is kept to its 33 bits.
  const uint64_t v = uint64_t(scr) & ((uint64_t{1} << 33) - 1);
  b[0] = b[1] = 0;
  b[2] = 1;
  b[3] = StartCode::Pack;
  // 0x44 gives the '01' prefix and a marker; clock bits 32 to 30 go to bits 5 to 3, and bits 29
  // and 28 go to bits 1 and 0.
  b[4] = uint8_t(0x44 | ((v >> 27) & 0x38) | ((v >> 28) & 3));
  b[5] = uint8_t(v >> 20);
  b[6] = uint8_t((((v >> 15) & 0x1F) << 3) | 4 | ((v >> 13) & 3));
  b[7] = uint8_t(v >> 5);
  b[8] = uint8_t(((v & 0x1F) << 3) | 4);  // extension 0
  // The extension's low bits are 0, followed by the marker.
  b[9] = 1;
  const uint32_t rate = uint32_t(muxRate) & 0x3FFFFF;
  b[10] = uint8_t(rate >> 14);
  b[11] = uint8_t(rate >> 6);
  // The 22-bit mux rate spans three bytes, and the last byte ends in two marker bits.
  b[12] = uint8_t((rate << 2) | 3);
  b[13] = 0xF8;  // no stuffing
}

bool readPack(const uint8_t* b, int64_t& scr, int& muxRate) {
  if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != StartCode::Pack) return false;
  // The '0010' nibble marks an MPEG-1 pack, whose mux rate sits between marker bits.
  if ((b[4] & 0xF0) == 0x20) {
    scr = Timestamp::fromBytes(b + 4);
    muxRate = ((b[9] & 0x7F) << 15) | (b[10] << 7) | (b[11] >> 1);
    return true;
  }
  if ((b[4] & 0xC0) != 0x40) return false;
  const uint64_t v = (uint64_t((b[4] >> 3) & 7) << 30) | (uint64_t(b[4] & 3) << 28) |
                     (uint64_t(b[5]) << 20) | (uint64_t(b[6] >> 3) << 15) |
                     (uint64_t(b[6] & 3) << 13) | (uint64_t(b[7]) << 5) | uint64_t(b[8] >> 3);
  // A clock with bit 32 set is read back sign-extended, as a negative value.
  scr = (v & (uint64_t{1} << 32)) ? int64_t(v | ~((uint64_t{1} << 33) - 1)) : int64_t(v);
  muxRate = int((uint32_t(b[10]) << 14) | (uint32_t(b[11]) << 6) | (b[12] >> 2));
  return true;
}

int pesHeaderBytes(uint8_t* b, int streamId, int payload, std::optional<int64_t> pts,
                   std::optional<int64_t> dts) {
  // A DTS is dropped when it equals the PTS or when there is no PTS.
  if (dts && pts && *dts == *pts) dts.reset();
  if (!pts) dts.reset();
  const int data = pts ? (dts ? 10 : 5) : 0;
  // PES_packet_length counts the three flag bytes, 5 bytes per time stamp and the payload.
  // Example: a payload of 2000 bytes with both stamps gives 2013 and returns 19.
  const int length = 3 + data + payload;
  b[0] = b[1] = 0;
  b[2] = 1;
  b[3] = uint8_t(streamId);
  b[4] = uint8_t(length >> 8);
  b[5] = uint8_t(length);
  b[6] = 0x81;  // '10', original
  b[7] = uint8_t(pts ? (dts ? 0xC0 : 0x80) : 0);
  b[8] = uint8_t(data);
  // The prefix passed is 3 when a DTS follows and 2 otherwise; the DTS itself uses 1.
  if (pts) Timestamp::toBytes(b + 9, dts ? 3 : 2, *pts);
  if (dts) Timestamp::toBytes(b + 14, 1, *dts);
  return 9 + data;
}

}  // namespace cinelle
