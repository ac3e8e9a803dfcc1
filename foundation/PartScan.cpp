// The index scan on several readers at once. The file is cut into parts of
// equal size; a thread per part after the first scans its part with a
// reader of its own, from the part's first unit (packet or block) on,
// keeping what it reads of each code; the calling thread scans the first
// part straight into the index. Each scan runs on past the end of its part
// until it meets a code that the next part's scan met at the same position:
// from that code on both read the same bytes the same way, so the index
// takes the next part's codes after it. A scan that meets none (the next
// part's reader fell into a damaged place) runs on to the end, and the parts
// after it are left unused. The codes the index takes, their messages and
// the calls of the progress callback are those of one reader.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FileInfo.h"
#include "MovieIndex.h"

namespace cinelle {

namespace {

// Codes at the start of a part that the scan of the part before looks for.
constexpr size_t kHeadCodes = 32;
// Room for a part's codes made at once (a 100 MB movie has about 20,000).
constexpr size_t kCodesReserved = 16384;

bool before(const StreamPos& a, const StreamPos& b) {
  return a.base < b.base || (a.base == b.base && a.offset < b.offset);
}

struct Part {
  int64_t from = 0;                    // file offset where its reader starts
  std::vector<ScannedCode> codes;      // in stream order
  std::vector<ErrorRecord> endErrors;  // pushed after the last code, at the end of the stream
  long meets = -1;                     // index of the code in the next part's codes it met
  std::atomic<bool> cancelled{false};
  // Published for the scan of the part before (under PartScan::mutex_).
  std::vector<std::pair<StreamPos, int>> head;
  bool headReady = false;
  bool done = false;
};

enum class Meeting { NotYet, Met, Never };

class PartScan {
 public:
  PartScan(const std::string& name, const std::vector<int64_t>& starts) : name_(name) {
    for (int64_t from : starts) parts_.emplace_back(std::make_unique<Part>())->from = from;
  }

  size_t count() const { return parts_.size(); }
  Part& part(size_t k) { return *parts_[k]; }

  // Whether the scan of part k, at a code, has met the scan of part k + 1
  // (its code `index` is the same); waits for that scan's first codes once
  // the code lies in the next part.
  Meeting meet(size_t k, int code, const StreamPos& pos, long& index);
  // Scans part k (k >= 1) on this thread.
  void scan(size_t k);
  // Stops the scans of parts k and after.
  void cancelFrom(size_t k) {
    for (; k < parts_.size(); ++k) parts_[k]->cancelled = true;
  }
  void waitDone(size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return parts_[k]->done; });
  }

 private:
  void publishHead(Part& p);

  const std::string name_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::mutex mutex_;
  std::condition_variable done_;  // a head was published or a scan ended
};

Meeting PartScan::meet(size_t k, int code, const StreamPos& pos, long& index) {
  if (k + 1 >= parts_.size()) return Meeting::NotYet;
  Part& next = *parts_[k + 1];
  if (pos.base < next.from) return Meeting::NotYet;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return next.headReady; });
  const auto& head = next.head;
  if (head.empty() || before(head.back().first, pos)) return Meeting::Never;
  for (size_t i = 0; i < head.size(); ++i) {
    if (!(head[i].first == pos)) continue;
    if (head[i].second != code) return Meeting::Never;
    index = long(i);
    return Meeting::Met;
  }
  return Meeting::NotYet;
}

void PartScan::publishHead(Part& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (p.headReady) return;
  for (size_t i = 0; i < p.codes.size() && i < kHeadCodes; ++i)
    p.head.emplace_back(p.codes[i].pos, p.codes[i].code);
  p.headReady = true;
  done_.notify_all();
}

void PartScan::scan(size_t k) {
  Part& p = *parts_[k];
  VideoDemuxRdBitStream r(name_);
  bool alone = false;  // met no code of the next part: scans on to the end
  if (r.isMpeg()) {
    r.setReportDamage(true);
    r.restartAt(p.from);
    p.codes.reserve(kCodesReserved);
    while (!p.cancelled) {
      const int code = r.nextStartCode();
      if (code < 0) {
        p.endErrors = takeErrors();
        break;
      }
      r.ungetc(code);
      // Pictures are read as once the stream had its first headers; the
      // index checks that it had them before it takes this part's codes.
      ScannedCode& c = p.codes.emplace_back(readCode(r, code, true));
      if (!ErrorList::empty()) c.headers().errors = takeErrors();
      if (p.codes.size() == kHeadCodes) publishHead(p);
      long index = -1;
      const Meeting m = alone ? Meeting::NotYet : meet(k, code, c.pos, index);
      if (m == Meeting::Met) {
        p.meets = index;
        break;
      }
      if (m == Meeting::Never) {
        alone = true;
        cancelFrom(k + 1);
      }
    }
  }
  publishHead(p);  // a reader that cannot open the movie publishes no codes
  std::lock_guard<std::mutex> lock(mutex_);
  p.done = true;
  done_.notify_all();
}

// Where each part starts: equal shares of the file; a video-only stream is
// read in blocks, so its parts start at block boundaries as one reader's
// blocks do.
std::vector<int64_t> partStarts(int64_t size, int parts, bool system) {
  std::vector<int64_t> starts;
  for (int k = 0; k < parts; ++k) {
    int64_t from = size / parts * k;
    if (!system) from -= from % DemuxRdBitStream::kBlock;
    if (starts.empty() || from > starts.back()) starts.push_back(from);
  }
  return starts;
}

}  // namespace

bool MovieIndex::scanInParts(int threads, const Progress& progress) {
  const int64_t size = fileSize(movieName());
  if (size <= 0 || scanPartBytes <= 0) return false;
  const int64_t parts = std::min<int64_t>(threads, size / scanPartBytes);
  if (parts < 2) return false;
  PartScan scan(movieName(), partStarts(size, int(parts), stream_->isSystem()));
  if (scan.count() < 2) return false;
  std::vector<std::thread> readers;
  for (size_t k = 1; k < scan.count(); ++k) readers.emplace_back([&scan, k] { scan.scan(k); });

  // The first part, into the index as it is read.
  bool alone = false, stopped = false;  // stopped: by the callback or the stream's end
  long index = -1;
  for (;;) {
    const int code = stream_->nextStartCode();
    if (code < 0) {
      stopped = true;
      break;
    }
    stream_->ungetc(code);
    ScannedCode c = readCode(*stream_, code, picturesCounted());
    const Meeting m = alone ? Meeting::NotYet : scan.meet(0, code, c.pos, index);
    if (!applyCode(c, progress)) {
      stopped = true;
      break;
    }
    if (m == Meeting::Met) break;
    if (m == Meeting::Never) {
      alone = true;
      scan.cancelFrom(1);
    }
  }
  // The parts after it, each from the code after the one met.
  for (size_t k = 1; !stopped && !alone && k < scan.count(); ++k) {
    scan.waitDone(k);
    Part& p = scan.part(k);
    if (!picturesCounted()) {
      // This part's pictures were read as if counted: the index goes on
      // from the code met on its own reader, which reads as one reader does.
      const ScannedCode& met = p.codes[size_t(index)];
      const size_t errors = ErrorList::count();
      stream_->seek(met.pos);
      readCode(*stream_, met.code, false);
      while (ErrorList::count() > errors) ErrorList::popLast();  // taken in already
      scan.cancelFrom(1);
      scanOn(progress);
      break;
    }
    for (size_t i = size_t(index) + 1; i < p.codes.size() && !stopped; ++i)
      stopped = !applyCode(p.codes[i], progress);
    if (stopped || p.meets >= 0) {
      index = p.meets;
      continue;
    }
    for (ErrorRecord& e : p.endErrors) ErrorList::push(std::move(e));
    break;
  }
  scan.cancelFrom(1);
  for (std::thread& t : readers) t.join();
  return true;
}

}  // namespace cinelle
