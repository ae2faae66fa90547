#pragma once

// Reads a child's whole event stream into one record, for tests that check what arrived.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/child_process.h"

namespace tovra::test_support {

struct CollectedEvents {
    std::vector<std::string> stdout_pieces;
    std::vector<std::string> stderr_pieces;
    std::vector<std::string> facility_errors;
    std::optional<platform::Terminated> terminated;
    bool event_after_termination = false;
};

inline void record(CollectedEvents& into, platform::ChildEvent event) {
    if (into.terminated) into.event_after_termination = true;
    if (auto* piece = std::get_if<platform::StdoutPiece>(&event)) into.stdout_pieces.push_back(piece->bytes);
    if (auto* piece = std::get_if<platform::StderrPiece>(&event)) into.stderr_pieces.push_back(piece->bytes);
    if (auto* error = std::get_if<platform::FacilityError>(&event)) into.facility_errors.push_back(error->text);
    if (auto* end = std::get_if<platform::Terminated>(&event)) into.terminated = *end;
}

// Reads until the stream ends, adding to what `into` already holds.
inline CollectedEvents collect(platform::ChildProcess& child, CollectedEvents into = {}) {
    while (auto event = child.next_event()) record(into, std::move(*event));
    return into;
}

}  // namespace tovra::test_support
