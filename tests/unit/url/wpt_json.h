#pragma once

// Loading the web-platform-tests URL data files from the test data folder.

#include <string>

#include <nlohmann/json.hpp>

namespace tovra::url::testing {

// The file's JSON with every unpaired surrogate escape (\uD800 and the like) read as U+FFFD,
// the way a browser turns such a string into the scalar values its URL parser sees. The JSON
// reader would otherwise refuse the whole file.
nlohmann::json load_wpt_json(const std::string& file_name);

}  // namespace tovra::url::testing
