#pragma once

// The download queue's commands: enqueue_downloads, get_queue, cancel_queue_item,
// retry_queue_item, pause_queue, resume_queue and clear_finished_queue.

#include <vector>

#include "shell/dispatcher.h"

namespace tovra {

std::vector<Command> queue_commands();

}  // namespace tovra
