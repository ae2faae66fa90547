#pragma once

#include <string>

#include "core/app_error.h"

namespace tovra {

// Turns what yt-dlp wrote to standard error into the error the user sees. The whole text,
// as given, becomes the details, even when empty.
AppError classify_engine_failure(const std::string& error_text);

}  // namespace tovra
