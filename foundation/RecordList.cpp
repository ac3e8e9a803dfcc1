/*
 * Implements the lookups of Record: a binary search by frame over the sorted entries, lazy reading
 * of a found entry's header from the attached stream, and stepping to the neighbouring entry, for
 * sequence and GOP headers.
 */
#include "RecordList.h"

#include <algorithm>
#include <utility>

namespace cinelle {

template <class T>
T* Record<T>::lookup(int frame) {
  return const_cast<T*>(std::as_const(*this).lookup(frame));
}

template <class T>
const T* Record<T>::lookup(int frame) const {
  // Ranges ascend without overlap, so lower_bound finds the first entry whose last frame is at
  // least frame; with ranges 0-11 and 12-23, frame 12 gives the second entry and frame 30 gives
  // nullptr.
  auto it = std::lower_bound(entries.begin(), entries.end(), frame,
                             [](const T& e, int f) { return e.range.last < f; });
  return it == entries.end() ? nullptr : &*it;
}

template <class T>
void Record<T>::readEntry(T& entry) {
  if (entry.valid || !stream) return;
  if (!stream->seek(entry.pos)) return;  // the position does not lead into the movie
  entry.readHeader(*stream);
}

template <class T>
T* Record<T>::find(int frame) {
  T* e = lookup(frame);
  if (e) readEntry(*e);
  return e;
}

template <class T>
T* Record<T>::next(const T* entry) {
  if (!entry) return nullptr;
  T* e = lookup(entry->range.last + 1);
  if (e == entry) return nullptr;
  if (e) readEntry(*e);
  return e;
}

template <class T>
T* Record<T>::prev(const T* entry) {
  if (!entry || entries.empty() || &entries.front() == entry) return nullptr;
  T* e = lookup(entry->range.first - 1);
  if (e == entry) return nullptr;
  if (e) readEntry(*e);
  return e;
}

template <class T>
void Record<T>::print(std::ostream& out) const {
  for (const auto& e : entries) e.print(out);
}

template class Record<SequenceHeader>;
template class Record<GOPHeader>;

}  // namespace cinelle
