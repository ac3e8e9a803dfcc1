// The shots of a movie for the command-line tool: found by one of the
// detectors (with a progress bar) or read from a shots file.
#pragma once

#include <optional>
#include <string>

#include "Movie.h"
#include "ShotDetection.h"
#include "ShotIndex.h"

namespace cinelle::cli {

// The shots the detector finds (detectShots) with a progress bar; the
// shot-change detector reads the pictures on `threads` threads. None, after
// saying why on standard error, for a movie the detectors do not support.
std::optional<DetectedShots> findShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots,
                                       int threads = 1);

// Reads a shots file into shots and checks that every shot starts within the
// movie; prints the reason to standard error and returns false otherwise.
bool readShotsFile(Movie& movie, const std::string& file, ShotIndex& shots);

}  // namespace cinelle::cli
