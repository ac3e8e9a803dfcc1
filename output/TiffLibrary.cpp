/*
 * Loads libtiff with dlopen on first request and binds its entry points with dlsym. The outcome,
 * either a table of entry points or a failure text, is computed once and kept. Every later call
 * returns the same table or pushes the same failure again.
 */
#include "TiffLibrary.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "ErrorList.h"

namespace cinelle {

namespace {

// Resolves every entry point, or leaves `missing` naming the first absent one.
bool resolve(void* handle, TiffLibrary& library, const char*& missing) {
  // Once a name is missing, the remaining binds do nothing, so missing keeps the first absent
  // name; the missing entry itself is stored as null.
  auto bind = [&](auto& entry, const char* name) {
    if (missing) return;
    void* symbol = dlsym(handle, name);
    if (!symbol) missing = name;
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
  };
  missing = nullptr;
  bind(library.open, "TIFFOpen");
  bind(library.close, "TIFFClose");
  bind(library.flush, "TIFFFlush");
  bind(library.setField, "TIFFSetField");
  bind(library.writeScanline, "TIFFWriteScanline");
  bind(library.setErrorHandler, "TIFFSetErrorHandler");
  bind(library.setWarningHandler, "TIFFSetWarningHandler");
  return !missing;
}

struct Loaded {
  TiffLibrary library{};
  std::string failure;  // empty when the library is usable
};

Loaded load() {
  Loaded loaded;
  // The handle stays open for the life of the process.
  void* handle = dlopen(CINELLE_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.failure =
        "Cannot write TIFF files: the TIFF library (" CINELLE_TIFF_SONAME ") cannot be loaded.";
    return loaded;
  }
  const char* missing = nullptr;
  if (!resolve(handle, loaded.library, missing))
    loaded.failure =
        std::string("Cannot write TIFF files: the TIFF library (" CINELLE_TIFF_SONAME ") lacks ") +
        missing + ".";
  return loaded;
}

}  // namespace

const TiffLibrary* tiffLibrary() {
  // A function-local static, so load runs once, even when the first callers arrive concurrently.
  static const Loaded loaded = load();
  if (!loaded.failure.empty()) {
    pushError(loaded.failure);
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace cinelle
