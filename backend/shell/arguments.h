#pragma once

// Decoding of a call's page arguments. Keys match exactly, undeclared keys are ignored, and
// every refusal names the argument and the command.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "shell/contract.h"

namespace tovra {

Expected<std::string, std::string> string_argument(const nlohmann::json& arguments, std::string_view command,
                                                   std::string_view key);

// An optional flag: false when the key is absent or null, refused when it is not a boolean.
Expected<bool, std::string> optional_flag_argument(const nlohmann::json& arguments, std::string_view command,
                                                   std::string_view key);

// Absent and null both give none.
Expected<std::optional<std::string>, std::string> optional_string_argument(const nlohmann::json& arguments,
                                                                           std::string_view command,
                                                                           std::string_view key);

Expected<DownloadRequest, std::string> request_argument(const nlohmann::json& arguments, std::string_view command,
                                                        std::string_view key);

}  // namespace tovra
