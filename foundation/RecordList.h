// A list of index records (sequence or GOP headers) in stream order with
// ascending, non-overlapping frame ranges; a record's header is read from
// the movie the first time it is looked up.
#pragma once

#include <deque>
#include <ostream>

#include "Demux.h"
#include "VideoRecords.h"

namespace cinelle {

// A deque keeps references to entries stable while appending.
template <class T>
class Record {
 public:
  // First entry whose last frame >= frame (read lazily), or nullptr.
  T* find(int frame);
  T* lookup(int frame);  // the same without reading the record
  // The same for readers that share the list (threads): nothing is read.
  const T* lookup(int frame) const;
  T* next(const T* entry);
  T* prev(const T* entry);
  // Reads the entry's header unless it has been read; nothing when its
  // position does not lead into the movie.
  void readEntry(T& entry);
  void clear() { entries.clear(); }
  // Reads the list from an index file (after the section's start code);
  // see IndexFile.cpp.
  int loadEntries(RdBitStream& r, int sectionCode, const char* sectionMessage);
  void saveEntries(WrBitStream& w, int sectionCode) const;
  // The same in variant 2 of the index file: an entry count and 64-bit
  // bases.
  int loadEntries2(RdBitStream& r, int sectionCode, const char* sectionMessage);
  void saveEntries2(WrBitStream& w, int sectionCode) const;
  void print(std::ostream& out) const;

  DemuxRdBitStream* stream = nullptr;
  std::deque<T> entries;
  int first = 0;
  int last = -1;
};

class SequenceRecord : public Record<SequenceHeader> {};

}  // namespace cinelle
