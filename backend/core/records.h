#pragma once

// The records that cross between the page and the backend. Their JSON forms belong to the
// shell (shell/contract.h), the only layer that speaks to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

struct DownloadRequest {
    std::string url;
    std::string title;
    std::string video_id;
    std::uint16_t quality = 0;
    std::string output_dir;
    std::optional<std::uint64_t> estimated_bytes;
    // yt-dlp's name of the browser whose sign-in to use; none reads no browser.
    std::optional<std::string> sign_in_browser;

    bool operator==(const DownloadRequest&) const = default;
};

struct DownloadResult {
    std::string file_path;
};

struct AppStatus {
    std::string download_dir;
    std::string engine_version;
    std::string app_version;
    // yt-dlp's names of the browsers found on this machine.
    std::vector<std::string> sign_in_browsers;
};

struct VideoInfo {
    std::string id;
    std::string title;
    std::optional<std::string> channel;
    std::optional<double> duration;
    std::optional<std::string> thumbnail;
    std::optional<std::uint64_t> filesize_approx;
    std::string webpage_url;

    bool operator==(const VideoInfo&) const = default;
};

struct DownloadProgress {
    std::string stage;
    std::optional<double> percent;
    std::optional<std::string> downloaded;
    std::optional<std::string> total;
    std::optional<std::string> speed;
    std::optional<std::string> eta;
    std::optional<std::string> message;

    bool operator==(const DownloadProgress&) const = default;
};

}  // namespace tovra
