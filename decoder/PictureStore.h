// The pictures a decoder works on: the headers of at most two GOPs of the
// movie, read from its reader when a frame of theirs is asked for, with what
// the decoder attaches to them (coded bytes, macroblock records, the
// reconstructed frame). Two GOPs hold every reference a picture can have:
// the leading B pictures of an open GOP lean on the last reference picture
// of the GOP before.
//
// The one rule for keeping pictures: a GOP stays while one of its pictures
// is held (a Hold on it lives). Filling a slot drops the GOP in it with its
// frames; a fill that would need a held slot while the other is held too
// fails instead (deep reference chains of damaged streams).
//
// A store reads the index without changing it, so that decoders with readers
// of their own share one index on several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Demux.h"
#include "MovieIndex.h"

namespace cinelle {

// Copies the coded bytes of one picture, from the reader's position up to
// and including the next start code that is not a slice, user data or
// extension start code (or the end of data), into bytes followed by
// kBitBufferPadding zero bytes; returns the number of coded bytes.
size_t gatherPicture(DemuxRdBitStream& r, std::vector<uint8_t>& bytes);

// How much of a picture a lookup reads: its header only (enough to
// navigate), or its coded bytes too (macroblock records and frame follow on
// demand).
enum class PictureRead { HeaderOnly, Macroblocks };

class PictureStore {
 public:
  PictureStore(const MovieIndex& index, DemuxRdBitStream& reader)
      : index_(index), reader_(reader) {}
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;

  // The picture of frame, or nullptr when the index has no such picture (or
  // its GOP cannot be held). Valid until its GOP leaves the store.
  PictureHeader* picture(int frame, PictureRead read);
  // The second field of the field pair whose first field is first (a
  // picture of this store), or nullptr.
  PictureHeader* secondField(const PictureHeader& first, PictureRead read);
  // Picture i of gop in stream order, or nullptr.
  PictureHeader* gopPicture(const GOPHeader& gop, int i, PictureRead read);

  // Keeps a picture's GOP in the store while it lives.
  class Hold {
   public:
    Hold() = default;
    Hold(PictureStore& store, const PictureHeader* picture);
    Hold(Hold&& other) noexcept { *this = std::move(other); }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { release(); }

   private:
    void release();
    PictureStore* store_ = nullptr;
    int slot_ = -1;
  };

  // Whether one of the two slots holds the GOP of frame.
  bool holdsFrame(int frame) const;
  // Drops every picture and frame (nothing may be held).
  void clear();

 private:
  struct Slot {
    const GOPHeader* gop = nullptr;
    std::vector<PictureHeader> pictures;
    int holds = 0;
  };

  Slot* fill(const GOPHeader* gop);
  void markCarriedMatrices(Slot& slot, const Slot& other);
  int slotOf(const PictureHeader* picture) const;
  // Attaches the picture's coded bytes when they have not been read.
  void readCoded(PictureHeader& picture);
  PictureHeader* read(PictureHeader* picture, PictureRead how);

  const MovieIndex& index_;
  DemuxRdBitStream& reader_;
  std::array<Slot, 2> slots_;
  int current_ = 0;
  std::vector<uint8_t> bytes_;  // a picture's coded bytes as gathered, reused
};

}  // namespace cinelle
