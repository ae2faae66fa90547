#pragma once

// The failure record of every command.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_catalogue.h"
#include "core/expected.h"

namespace tovra {

struct AppError {
    std::string code;
    std::string message;
    std::optional<std::string> details;

    bool operator==(const AppError&) const = default;
};

AppError make_error(const CatalogueEntry& entry, std::optional<std::string> details = std::nullopt);

// {"code", "message", "details"} in that order; details is null when absent.
nlohmann::ordered_json to_json(const AppError& error);

template <class T>
using Result = Expected<T, AppError>;

}  // namespace tovra
