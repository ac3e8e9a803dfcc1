// The `video` command: the one loaded movie, its index and the questions
// the GUI asks about it.

#include <memory>
#include <string>

#include "CommandSupport.h"
#include "CommandTable.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"
#include "Image.h"
#include "MessageStream.h"
#include "Movie.h"
#include "RecordListing.h"
#include "Registration.h"
#include "Session.h"
#include "Snapshot.h"
#include "TkPhoto.h"

namespace cinelle::tcl {
namespace {

VideoState& video(const Call& call) { return call.session.video; }
// The loaded movie of an option that needs one.
MovieIndex& movie(const Call& call) { return call.session.video.movie.index(); }
FrameDecoder& decoder(const Call& call) { return call.session.video.movie.decoder(); }
int frameArg(const Call& call) { return parseInt(call.argv[2]); }

int answerInvalidFrame(const Call& call) {
  pushError("Invalid frame.");
  return finishAction(call.interp);
}

// The size pictures of the sequence in force at frame are shown at (the
// coded size of an MPEG-1 movie); false with "Invalid
// frame." when there is none.
bool shownSize(MovieIndex& index, int frame, int& width, int& height) {
  const SequenceHeader* sequence = index.sequences.find(frame);
  if (!sequence) {
    pushError("Invalid frame.");
    return false;
  }
  width = sequence->shownWidth();
  height = sequence->shownHeight();
  return true;
}

// open <file>: the previous movie and display photo go first; the new
// movie's index is empty until genIndex or loadIndex.
int open(const Call& call) {
  VideoState& v = video(call);
  v.close();
  const char* name = call.argv[2];
  if (!v.movie.open(name, IndexPolicy::Empty)) {
    drainErrors(call.interp);
    return TCL_OK;
  }
  const long size = fileSize(name);
  v.fileSize = size > 0 ? size : 0;
  v.movie.decoder().setColourRange(v.colourRange);
  return finishAction(call.interp);
}

// colourRange [full|video]: answers the conversion of pictures to RGB
// (display, thumbnails, snapshots), after setting it when given. Not listed
// in the help text.
int colourRange(const Call& call) {
  VideoState& v = video(call);
  if (call.argc > 2) {
    const std::string_view word = call.argv[2];
    if (word != "full" && word != "video")
      return fail(call.interp, "colourRange must be full or video");
    v.colourRange = word == "video" ? ColourRange::Video : ColourRange::Full;
    if (v.movie.isOpen()) v.movie.decoder().setColourRange(v.colourRange);
  }
  setResult(call.interp, v.colourRange == ColourRange::Video ? "video" : "full");
  return TCL_OK;
}

// genIndex [callback]: scans the movie, calling back every 25 pictures.
int genIndex(const Call& call) {
  MovieIndex& index = movie(call);
  if (call.argc > 2) {
    Session& session = call.session;
    if (!session.storeCallback(call.argv[2])) return failWithErrors(call.interp);
    RunningCommand running(session, call.words());
    index.genIndex(progressCallback, &session, 25);
  } else {
    index.genIndex(nullptr, nullptr, 25);
  }
  return finishAction(call.interp);
}

int saveIndex(const Call& call) {
  const char* file = call.argv[2];
  MovieIndex& index = movie(call);
  ErrorList::clear();
  if (call.session.writesOverMovie(file, "the index") || !index.fitsIndexFile())
    return finishAction(call.interp);
  {
    FileWrBitStream writer(file, "wb+");
    if (!ErrorList::empty() || !writer.isOpen()) return finishAction(call.interp);
    index.saveIndex(writer);
    writer.commit();
  }
  return finishAction(call.interp);
}

int loadIndex(const Call& call) {
  const char* file = call.argv[2];
  MovieIndex& index = movie(call);
  {
    FileRdBitStream reader(file);
    if (!ErrorList::empty() || !reader.isOpen()) return finishAction(call.interp);
    index.loadIndex(reader);
  }
  // Drained newest first: the file's name leads the reasons.
  if (!ErrorList::empty()) pushError(unusableIndexMessage(file));
  return finishAction(call.interp);
}

// checkSequence: the first warning about sequences that differ, or "OK".
int checkSequence(const Call& call) {
  if (const char* warning = movie(call).checkSequence()) {
    setResult(call.interp, warning);
    return TCL_OK;
  }
  return finishAction(call.interp);
}

int print(const Call& call) {
  printIndex(movie(call), messageStream());
  return finishAction(call.interp);
}

int isSystemStream(const Call& call) {
  return setIntResult(call.interp, movie(call).isSystemStream() ? 1 : 0);
}

int nFrames(const Call& call) { return setIntResult(call.interp, movie(call).nFrames()); }

// width, height and frameRate: of the sequence at frame 0; "OK" when there
// is none yet.
template <int (*answer)(Tcl_Interp*, const SequenceHeader&)>
int firstSequence(const Call& call) {
  const SequenceHeader* sequence = movie(call).sequences.find(0);
  if (!sequence) return finishAction(call.interp);
  return answer(call.interp, *sequence);
}

int width(Tcl_Interp* interp, const SequenceHeader& s) {
  return setIntResult(interp, s.shownWidth());
}
int height(Tcl_Interp* interp, const SequenceHeader& s) {
  return setIntResult(interp, s.shownHeight());
}
int rate(Tcl_Interp* interp, const SequenceHeader& s) {
  return setRealResult(interp, s.pictureRate());
}

// seq, gop, pic <frame>: the records at the frame, printed.
template <bool (*printRecords)(MovieIndex&, int, std::ostream&)>
int printAt(const Call& call) {
  if (!printRecords(movie(call), frameArg(call), messageStream())) pushError("Invalid frame.");
  return finishAction(call.interp);
}

// A record's frame and position: for a system stream the packet's file
// position and the offset within it, otherwise the file position and 0.
int offsetTriple(const Call& call, const std::pair<int, StreamPos>& found) {
  const auto& [frame, pos] = found;
  if (movie(call).isSystemStream())
    return setTripleResult(call.interp, frame, pos.base, pos.offset);
  return setTripleResult(call.interp, frame, pos.sum(), 0);
}

int gopOffset(const Call& call) {
  auto found = movie(call).gopOffset(frameArg(call));
  if (!found) return answerInvalidFrame(call);
  return offsetTriple(call, *found);
}

// picOffset <frame>: a frame outside the movie gives -1 and the file size.
int picOffset(const Call& call) {
  MovieIndex& index = movie(call);
  const int frame = frameArg(call);
  auto found = frame >= 0 && frame < index.nFrames() ? index.picOffset(frame) : std::nullopt;
  if (!found) return setTripleResult(call.interp, -1, video(call).fileSize, 0);
  return offsetTriple(call, *found);
}

// nextIFrame, prevIFrame <frame>: the frame of the I picture found, or -1.
template <int (*search)(MovieIndex&, int)>
int findIFrame(const Call& call) {
  const int found = search(movie(call), frameArg(call));
  ErrorList::clear();
  return setIntResult(call.interp, found);
}

// frameFromOffset <offset> [<frame>]: the frame whose data hold the
// offset, searched from the frame; the last frame when none does.
int frameFromOffset(const Call& call) {
  MovieIndex& index = movie(call);
  const StreamPos target{parseWide(call.argv[2]), 0};
  const int start = call.argc > 3 ? parseInt(call.argv[3]) : 0;
  const int found = cinelle::frameFromOffset(index, target, start);
  ErrorList::clear();
  return setIntResult(call.interp, found >= 0 ? found : index.sequences.last);
}

int mb(const Call& call) {
  const char** argv = call.argv;
  if (decoder(call).printMacroblock(frameArg(call), parseInt(argv[3]), parseInt(argv[4]),
                                    messageStream()) == -1)
    pushError("Invalid frame.");
  messageStream().flush();
  return finishAction(call.interp);
}

int openQPhoto(const Call& call) {
  return fail(call.interp, "openQPhoto not supported on this architeture.");
}

// openTkPhoto <imageName> [zoom]: binds the display photo and sizes it to
// the first sequence's coded size times zoom.
int openTkPhoto(const Call& call) {
  VideoState& v = video(call);
  v.photo.reset();
  auto photo = TkPhoto::find(call.interp, call.argv[2]);
  if (!photo) return fail(call.interp, photoNotFound(call.argv[2]));
  v.photo = std::move(photo);
  const double zoom = call.argc > 3 ? parseReal(call.argv[3]) : 1.0;
  int width = 0, height = 0;
  if (!shownSize(v.movie.index(), 0, width, height)) return finishAction(call.interp);
  if (!zoomFits(width, height, static_cast<float>(zoom))) {
    pushError("Invalid zoom.");
    return finishAction(call.interp);
  }
  v.photo->setSize(static_cast<int>(width * zoom), static_cast<int>(height * zoom));
  return finishAction(call.interp);
}

// disp <frame> [zoom]: the frame at zoom into the display photo, which
// keeps its size.
int disp(const Call& call) {
  VideoState& v = video(call);
  const int frame = frameArg(call);
  const float zoom = call.argc > 3 ? static_cast<float>(parseReal(call.argv[3])) : 1.0f;
  int width = 0, height = 0;
  if (!shownSize(v.movie.index(), frame, width, height)) return finishAction(call.interp);
  if (!zoomFits(width, height, zoom)) {
    pushError("Invalid zoom.");
    return finishAction(call.interp);
  }
  if (!v.photo->exists()) return fail(call.interp, photoNotFound(v.photo->imageName()));
  const RGBImage* image = v.movie.decoder().rgbFrame(frame, zoom);
  if (!image) {
    pushError("Invalid frame.");
  } else {
    v.photo->put(image->pixels.get(), image->width, image->height);
  }
  return finishAction(call.interp);
}

// thumbnail <frame> <imageName> [linear]: the frame at a quarter of its
// size into the named photo, sized to a quarter of the first sequence.
int thumbnail(const Call& call) {
  MovieIndex& index = movie(call);
  auto sink = TkPhoto::find(call.interp, call.argv[3]);
  if (!sink) return fail(call.interp, photoNotFound(call.argv[3]));
  const RGBImage* image = decoder(call).rgbFrame(frameArg(call), 0.25f);
  if (!image) return answerInvalidFrame(call);
  int width = 0, height = 0;
  if (shownSize(index, 0, width, height) && sink->setSize(width / 4, height / 4))
    sink->put(image->pixels.get(), image->width, image->height);
  return finishAction(call.interp);
}

// snapshot <frame> <file> <jpeg|tiff> [zoom]
int takeSnapshot(const Call& call) {
  const char** argv = call.argv;
  const float zoom = call.argc > 5 ? static_cast<float>(parseReal(argv[5])) : 1.0f;
  if (!call.session.writesOverMovie(argv[3], "the snapshot"))
    snapshot(decoder(call), frameArg(call), argv[3], argv[4], zoom);
  return finishAction(call.interp);
}

// A callback of a running genIndex or clip pass may ask how long the movie
// is and what kind it is, but not open another, read its stream or decode.
constexpr unsigned kAsks = kNeedsIdle | kNeedsMovie;
constexpr unsigned kAsksAtFrame = kAsks | kNeedsFrame;

const CommandTable& videoTable() {
  // clang-format off
  static const CommandTable table(
      "\", try video help\n",
      {
          {.name = "open", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
           .handler = open, .needs = kNeedsIdle},
          {.name = "genIndex", .help = " [callback]", .handler = genIndex, .needs = kAsks},
          {.name = "saveIndex", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
           .handler = saveIndex, .needs = kAsks},
          {.name = "loadIndex", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
           .handler = loadIndex, .needs = kAsks},
          {.name = "checkSequence", .handler = checkSequence, .needs = kAsks},
          {.name = "print", .handler = print, .needs = kAsks},
          {.name = "isSystemStream", .handler = isSystemStream, .needs = kNeedsMovie},
          {.name = "nFrames", .handler = nFrames, .needs = kNeedsMovie},
          {.name = "width", .handler = firstSequence<width>, .needs = kAsks},
          {.name = "height", .handler = firstSequence<height>, .needs = kAsks},
          {.name = "frameRate", .handler = firstSequence<rate>, .needs = kAsks},
          {.name = "seq", .usage = "<frame>", .help = " <frame>", .minArgs = 3, .maxArgs = 3,
           .handler = printAt<printSequence>, .needs = kAsksAtFrame},
          {.name = "gop", .usage = "<frame>", .help = " <frame>", .minArgs = 3, .maxArgs = 3,
           .handler = printAt<printGop>, .needs = kAsksAtFrame},
          {.name = "gopOffset", .usage = "<frame>", .help = " <frame>", .minArgs = 3, .maxArgs = 3,
           .handler = gopOffset, .needs = kAsksAtFrame},
          {.name = "pic", .usage = "<frame>", .help = " <frame>", .minArgs = 3, .maxArgs = 3,
           .handler = printAt<printPicture>, .needs = kAsksAtFrame},
          {.name = "picOffset", .usage = "<frame>", .help = " <frame>", .minArgs = 3, .maxArgs = 3,
           .handler = picOffset, .needs = kAsks},
          {.name = "nextIFrame", .usage = "<frame>", .help = " <frame>", .minArgs = 3,
           .maxArgs = 3, .handler = findIFrame<&nextIFrame>, .needs = kAsks},
          {.name = "prevIFrame", .usage = "<frame>", .help = " <frame>", .minArgs = 3,
           .maxArgs = 3, .handler = findIFrame<&prevIFrame>, .needs = kAsks},
          {.name = "frameFromOffset", .usage = "<offset> [<frame>]", .help = " <offset>",
           .minArgs = 3, .handler = frameFromOffset, .needs = kAsks},
          {.name = "mb", .usage = "<frame> <row> <col>", .help = " <frame> <row> <col>",
           .minArgs = 5, .maxArgs = 5, .handler = mb, .needs = kAsksAtFrame},
          {.name = "openQPhoto", .help = " <imageName> [zoom]", .handler = openQPhoto,
           .needs = kNeedsIdle},
          {.name = "openTkPhoto", .usage = "<imageName> [zoom]", .help = " <imageName> [zoom]",
           .minArgs = 3, .handler = openTkPhoto, .needs = kAsks},
          {.name = "disp", .usage = "<frame> [zoom]", .help = " <frame> [zoom]", .minArgs = 3,
           .handler = disp, .needs = kAsksAtFrame | kNeedsPhoto},
          {.name = "thumbnail", .usage = "<frame> <imageName> [linear]",
           .help = " <frame> <imageName> [algor]", .minArgs = 4, .handler = thumbnail,
           .needs = kAsksAtFrame | kNeedsAnyPhoto},
          {.name = "snapshot", .usage = "<frame> <file> <jpeg|tiff> [zoom]",
           .help = " <frame> <file> [jpeg|tiff]", .minArgs = 5, .handler = takeSnapshot,
           .needs = kAsksAtFrame},
          {.name = "colourRange", .usage = "[full|video]", .help = nullptr,
           .maxArgs = 3, .handler = colourRange, .needs = kNeedsIdle},
          {.name = "help", .handler = answerHelp},
      });
  // clang-format on
  return table;
}

}  // namespace

void registerVideoCommand(Tcl_Interp* interp) { videoTable().create(interp, "video"); }

}  // namespace cinelle::tcl
