/*
 * Builds the failure record from a catalogue entry and turns it into JSON, copying the entry's
 * views into strings the record owns.
 */
#include "core/app_error.h"

namespace tovra {

AppError make_error(const CatalogueEntry& entry, std::optional<std::string> details) {
    return AppError{std::string(entry.code), std::string(entry.message), std::move(details)};
}

nlohmann::ordered_json to_json(const AppError& error) {
    nlohmann::ordered_json out;
    out["code"] = error.code;
    out["message"] = error.message;
    out["details"] = error.details ? nlohmann::ordered_json(*error.details) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace tovra
