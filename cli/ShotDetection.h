// The shots of a movie for the command-line tool: found by one of the
// detectors (with a progress bar) or read from a shots file.
#pragma once

#include <string>

#include "OpenMovie.h"
#include "ShotIndex.h"

namespace cinelle::cli {

enum class ShotDetectorKind { Cuts, Dissolves, Adaptive };

// The shots the detector finds, on a fresh index of one shot per movie: the
// split and cull passes of the cut or dissolve detector, or the shot-change
// detector's one pass (whose warning, if any, goes to standard error).
// Records that damaged pictures leave are dropped.
void detectShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots);

// Reads a shots file into shots and checks that every shot starts within the
// movie; prints the reason to standard error and returns false otherwise.
bool readShotsFile(Movie& movie, const std::string& file, ShotIndex& shots);

}  // namespace cinelle::cli
