// libtiff, loaded on the first TIFF snapshot instead of at every start.
//
// libtiff brings seven compression libraries with it; mapping and binding
// them costs a short `cinelle` command (an index scan, `info`) a noticeable
// share of its processor time, and only the TIFF writer needs them.
#pragma once

#include <tiffio.h>

namespace cinelle {

// The libtiff entry points the TIFF writer uses.
struct TiffLibrary {
  decltype(&::TIFFOpen) open;
  decltype(&::TIFFClose) close;
  decltype(&::TIFFFlush) flush;
  decltype(&::TIFFSetField) setField;
  decltype(&::TIFFWriteScanline) writeScanline;
  decltype(&::TIFFSetErrorHandler) setErrorHandler;
  decltype(&::TIFFSetWarningHandler) setWarningHandler;
};

// The library, loaded once per process (thread-safe); nullptr after pushing
// an ErrorList record when it is not installed or lacks an entry point.
const TiffLibrary* tiffLibrary();

}  // namespace cinelle
