// Any yt-dlp output line: parsing must never crash, and what it yields must be writable.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "engine/progress.h"
#include "shell/contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line =
        tovra::text::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto progress = tovra::parse_progress_line(line)) {
        const auto written = tovra::to_json(*progress).dump();
        if (written.empty()) __builtin_trap();
    }
    return 0;
}
