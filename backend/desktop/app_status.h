#pragma once

// The settings' view of the machine: where downloads go by default, the versions, and the
// folder picker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"

namespace tovra {

inline constexpr std::string_view app_version = TOVRA_APP_VERSION;
inline constexpr std::string_view folder_picker_title = "اختر مجلد حفظ فيديوهات TOVRA";

Result<std::filesystem::path> default_download_dir();

Result<AppStatus> get_app_status(const AppHandle& app);

// The picked folder, or nothing when the picker was closed without a choice.
Result<std::optional<std::string>> choose_download_dir(AppHandle& app, std::string_view current);

}  // namespace tovra
