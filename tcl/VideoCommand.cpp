// The `video` command: the one loaded movie, its index and the questions
// the GUI asks about it.

#include <memory>
#include <string>

#include "CommandSupport.h"
#include "Commands.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "MessageStream.h"
#include "Movie.h"
#include "RecordListing.h"
#include "Snapshot.h"
#include "TkPhoto.h"

namespace cinelle::tcl {
namespace {

enum VideoOption {
  kOpen, kGenIndex, kSaveIndex, kLoadIndex, kCheckSequence, kPrint, kIsSystemStream, kNFrames,
  kWidth, kHeight, kFrameRate, kSeq, kGop, kGopOffset, kPic, kPicOffset, kNextIFrame,
  kPrevIFrame, kFrameFromOffset, kMb, kOpenQPhoto, kOpenTkPhoto, kDisp, kThumbnail, kSnapshot,
  kHelp
};

const OptionTable& videoOptions() {
  static const OptionTable table(
      "\", try video help\n",
      {
          {"open", "<file>", "<file>", 3, 3},
          {"genIndex", "", "[callback]", 2, kAnyCount},
          {"saveIndex", "<file>", "<file>", 3, 3},
          {"loadIndex", "<file>", "<file>", 3, 3},
          {"checkSequence", "", "", 2, kAnyCount},
          {"print", "", "", 2, kAnyCount},
          {"isSystemStream", "", "", 2, kAnyCount},
          {"nFrames", "", "", 2, kAnyCount},
          {"width", "", "", 2, kAnyCount},
          {"height", "", "", 2, kAnyCount},
          {"frameRate", "", "", 2, kAnyCount},
          {"seq", "<frame>", "<frame>", 3, 3},
          {"gop", "<frame>", "<frame>", 3, 3},
          {"gopOffset", "<frame>", "<frame>", 3, 3},
          {"pic", "<frame>", "<frame>", 3, 3},
          {"picOffset", "<frame>", "<frame>", 3, 3},
          {"nextIFrame", "<frame>", "<frame>", 3, 3},
          {"prevIFrame", "<frame>", "<frame>", 3, 3},
          {"frameFromOffset", "<offset> [<frame>]", "<offset>", 3, kAnyCount},
          {"mb", "<frame> <row> <col>", "<frame> <row> <col>", 5, 5},
          {"openQPhoto", "", "<imageName> [zoom]", 2, kAnyCount},
          {"openTkPhoto", "<imageName> [zoom]", "<imageName> [zoom]", 3, kAnyCount},
          // disp and thumbnail check for a photo before their argument count.
          {"disp", "<frame> [zoom]", "<frame> [zoom]", 2, kAnyCount},
          {"thumbnail", "<frame> <imageName> [linear]", "<frame> <imageName> [algor]", 2, kAnyCount},
          {"snapshot", "<frame> <file> <jpeg|tiff> [zoom]", "<frame> <file> [jpeg|tiff]", 5, kAnyCount},
          {"help", "", "", 2, kAnyCount},
      });
  return table;
}

// What the command keeps between calls.
struct LoadedMovie {
  Movie movie;
  long fileSize = 0;
  std::unique_ptr<TkPhoto> photo;  // the display photo of openTkPhoto

  void close() {
    movie.close();
    fileSize = 0;
    photo.reset();
  }
};

LoadedMovie& movie() {
  static LoadedMovie instance;
  return instance;
}

int tclError(Tcl_Interp* interp, const std::string& text) {
  setResult(interp, text);
  return TCL_ERROR;
}

// The coded size of the sequence in force at frame; false with "Invalid
// frame." when there is none.
bool codedSize(MovieIndex& index, int frame, int& width, int& height) {
  const SequenceHeader* sequence = index.sequences.find(frame);
  if (!sequence) {
    pushError("Invalid frame.");
    return false;
  }
  width = sequence->codedWidth;
  height = sequence->codedHeight;
  return true;
}

// openTkPhoto <imageName> [zoom]: binds the display photo and sizes it to
// the first sequence's coded size times zoom.
int openTkPhoto(Tcl_Interp* interp, int argc, const char* argv[], LoadedMovie& m) {
  m.photo.reset();
  auto photo = TkPhoto::find(interp, argv[2]);
  if (!photo) return tclError(interp, photoNotFound(argv[2]));
  m.photo = std::move(photo);
  const double zoom = argc > 3 ? parseReal(argv[3]) : 1.0;
  int width = 0, height = 0;
  if (!codedSize(m.movie.index(), 0, width, height)) return finishAction(interp);
  if (!zoomFits(width, height, static_cast<float>(zoom))) {
    pushError("Invalid zoom.");
    return finishAction(interp);
  }
  m.photo->setSize(static_cast<int>(width * zoom), static_cast<int>(height * zoom));
  return finishAction(interp);
}

// disp <frame> [zoom]: the frame at zoom into the display photo, which
// keeps its size.
int disp(Tcl_Interp* interp, int argc, const char* argv[], LoadedMovie& m) {
  const int frame = parseInt(argv[2]);
  const float zoom = argc > 3 ? static_cast<float>(parseReal(argv[3])) : 1.0f;
  int width = 0, height = 0;
  if (!codedSize(m.movie.index(), frame, width, height)) return finishAction(interp);
  if (!zoomFits(width, height, zoom)) {
    pushError("Invalid zoom.");
    return finishAction(interp);
  }
  if (!m.photo->exists()) return tclError(interp, photoNotFound(m.photo->imageName()));
  const RGBImage* image = getRGBFrame(m.movie.gops(), frame, zoom);
  if (!image) {
    pushError("Invalid frame.");
  } else {
    m.photo->put(image->pixels.get(), image->width, image->height);
  }
  return finishAction(interp);
}

// thumbnail <frame> <imageName> [linear]: the frame at a quarter of its
// size into the named photo, sized to a quarter of the first sequence.
int thumbnail(Tcl_Interp* interp, const char* argv[], MovieIndex& index) {
  const int frame = parseInt(argv[2]);
  auto sink = TkPhoto::find(interp, argv[3]);
  if (!sink) return tclError(interp, photoNotFound(argv[3]));
  const RGBImage* image = getRGBFrame(index.gops, frame, 0.25f);
  if (!image) {
    pushError("Invalid frame.");
    return finishAction(interp);
  }
  int width = 0, height = 0;
  if (codedSize(index, 0, width, height) && sink->setSize(width / 4, height / 4))
    sink->put(image->pixels.get(), image->width, image->height);
  return finishAction(interp);
}

int openMovie(Tcl_Interp* interp, const char* name) {
  LoadedMovie& m = movie();
  m.close();
  // The index is built or loaded by the genIndex and loadIndex options.
  if (!m.movie.open(name, IndexPolicy::Empty)) {
    drainErrors(interp);
    return TCL_OK;
  }
  const long size = fileSize(name);
  m.fileSize = size > 0 ? size : 0;
  return finishAction(interp);
}

int genIndex(Tcl_Interp* interp, int argc, const char* argv[], MovieIndex& index) {
  if (argc > 2) {
    if (!storeCallback(argv[2])) {
      drainErrors(interp);
      return TCL_ERROR;
    }
    RunningCommand running(std::string(argv[0]) + " genIndex");
    index.genIndex(progressCallback, interp, 25);
  } else {
    index.genIndex(nullptr, nullptr, 25);
  }
  return finishAction(interp);
}

int saveIndex(Tcl_Interp* interp, const char* file, MovieIndex& index) {
  ErrorList::clear();
  if (writesOverMovie(file, "the index") || !index.fitsIndexFile()) return finishAction(interp);
  {
    FileWrBitStream writer(file, "wb+");
    if (!ErrorList::empty() || !writer.isOpen()) return finishAction(interp);
    index.saveIndex(writer);
    writer.commit();
  }
  return finishAction(interp);
}

int loadIndex(Tcl_Interp* interp, const char* file, MovieIndex& index) {
  {
    FileRdBitStream reader(file);
    if (!ErrorList::empty() || !reader.isOpen()) return finishAction(interp);
    index.loadIndex(reader);
  }
  // Drained newest first: the file's name leads the reasons.
  if (!ErrorList::empty()) pushError(unusableIndexMessage(file));
  return finishAction(interp);
}

int offsetTriple(Tcl_Interp* interp, const std::pair<int, StreamPos>& found, bool system) {
  const auto& [frame, pos] = found;
  if (system) return setTripleResult(interp, frame, pos.base, pos.offset);
  return setTripleResult(interp, frame, pos.sum(), 0);
}

// Options whose first argument is a frame of the movie; a frame outside it
// finds nothing (the index's lookups would answer the first GOP for a
// negative frame).
bool takesFrame(int option) {
  switch (option) {
    case kSeq:
    case kGop:
    case kGopOffset:
    case kPic:
    case kPicOffset:
    case kMb:
    case kDisp:
    case kThumbnail:
    case kSnapshot:
      return true;
    default:
      return false;
  }
}

bool inMovie(MovieIndex& index, int frame) { return frame >= 0 && frame < index.nFrames(); }

int videoCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  int status = TCL_OK;
  const int option = videoOptions().dispatch(interp, argc, argv, &status);
  if (option < 0) return status;
  // A callback of a running genIndex or clip pass may ask how long the movie
  // is, but not open another, read its stream or decode.
  const bool countsOnly = option == kHelp || option == kNFrames || option == kIsSystemStream;
  if (!countsOnly && refuseWhileRunning(interp, std::string(argv[0]) + ' ' + argv[1]))
    return TCL_ERROR;

  switch (option) {
    case kOpen:
      return openMovie(interp, argv[2]);
    case kHelp:
      setResult(interp, videoOptions().helpText(argv[0]));
      return TCL_OK;
    case kOpenQPhoto:
      setResult(interp, "openQPhoto not supported on this architeture.");
      return TCL_ERROR;
    case kDisp:
      if (!movie().photo) return tclError(interp, "Call openTkPhoto first.");
      if (argc < 3) return wrongArgs(interp, std::string(argv[0]) + " disp", "<frame> [zoom]");
      break;
    case kThumbnail:
      if (!movie().photo) return tclError(interp, "Call openTkPhoto or openQPhoto first.");
      if (argc < 4) return wrongArgs(interp, std::string(argv[0]) + " thumbnail", "<frame> <imageName> [linear]");
      break;
    default:
      break;
  }

  LoadedMovie& m = movie();
  if (!m.movie.isOpen()) {
    pushError("No movie is open.");
    return finishAction(interp);
  }
  MovieIndex& index = m.movie.index();
  if (takesFrame(option) && !inMovie(index, parseInt(argv[2]))) {
    if (option == kPicOffset) return setTripleResult(interp, -1, m.fileSize, 0);
    pushError("Invalid frame.");
    return finishAction(interp);
  }

  switch (option) {
    case kOpenTkPhoto:
      return openTkPhoto(interp, argc, argv, m);
    case kDisp:
      return disp(interp, argc, argv, m);
    case kThumbnail:
      return thumbnail(interp, argv, index);
    case kSnapshot: {
      const float zoom = argc > 5 ? static_cast<float>(parseReal(argv[5])) : 1.0f;
      if (!writesOverMovie(argv[3], "the snapshot"))
        snapshot(index.gops, parseInt(argv[2]), argv[3], argv[4], zoom);
      return finishAction(interp);
    }
    case kGenIndex:
      return genIndex(interp, argc, argv, index);
    case kSaveIndex:
      return saveIndex(interp, argv[2], index);
    case kLoadIndex:
      return loadIndex(interp, argv[2], index);
    case kCheckSequence:
      if (const char* warning = index.checkSequence()) {
        setResult(interp, warning);
        return TCL_OK;
      }
      return finishAction(interp);
    case kPrint:
      printIndex(index, messageStream());
      return finishAction(interp);
    case kIsSystemStream:
      return setIntResult(interp, index.isSystemStream() ? 1 : 0);
    case kNFrames:
      return setIntResult(interp, index.nFrames());
    case kWidth:
    case kHeight:
    case kFrameRate: {
      const SequenceHeader* sequence = index.sequences.find(0);
      if (!sequence) return finishAction(interp);
      if (option == kWidth) return setIntResult(interp, sequence->codedWidth);
      if (option == kHeight) return setIntResult(interp, sequence->codedHeight);
      return setRealResult(interp, sequence->pictureRate());
    }
    case kSeq:
    case kGop:
    case kPic: {
      auto print = option == kSeq ? printSequence : option == kGop ? printGop : printPicture;
      if (!print(index, parseInt(argv[2]), messageStream())) pushError("Invalid frame.");
      return finishAction(interp);
    }
    case kMb:
      if (printMacroblock(index.gops, parseInt(argv[2]), parseInt(argv[3]), parseInt(argv[4]), messageStream()) == -1)
        pushError("Invalid frame.");
      messageStream().flush();
      return finishAction(interp);
    case kGopOffset: {
      auto found = index.gopOffset(parseInt(argv[2]));
      if (!found) {
        pushError("Invalid frame.");
        return finishAction(interp);
      }
      return offsetTriple(interp, *found, index.isSystemStream());
    }
    case kPicOffset: {
      auto found = index.picOffset(parseInt(argv[2]));
      if (!found) return setTripleResult(interp, -1, m.fileSize, 0);
      return offsetTriple(interp, *found, index.isSystemStream());
    }
    case kNextIFrame:
    case kPrevIFrame: {
      const int frame = parseInt(argv[2]);
      const PictureHeader* picture = option == kNextIFrame
                                         ? index.gops.nextIFrame(frame, PictureRead::HeaderOnly)
                                         : index.gops.prevIFrame(frame, PictureRead::HeaderOnly);
      ErrorList::clear();
      return setIntResult(interp, picture ? picture->frame() : -1);
    }
    case kFrameFromOffset: {
      const StreamPos target{parseWide(argv[2]), 0};
      const int start = argc > 3 ? parseInt(argv[3]) : 0;
      const PictureHeader* picture =
          index.gops.frameFromOffset(target, start, PictureRead::HeaderOnly);
      ErrorList::clear();
      return setIntResult(interp, picture ? picture->frame() : index.sequences.last);
    }
    default:
      return finishAction(interp);
  }
}

}  // namespace

void registerVideoCommand(Tcl_Interp* interp) {
  videoOptions();
  Tcl_CreateCommand(interp, "video", videoCmd, nullptr, nullptr);
}

void videoCleanUp() { movie().close(); }

Movie* loadedMovie() {
  Movie& m = movie().movie;
  return m.isOpen() ? &m : nullptr;
}

}  // namespace cinelle::tcl
