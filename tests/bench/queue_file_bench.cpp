// The queue file rewritten for a queue of 1,000 items, timed in-process: the queue's own JSON
// and durable replacement (replace_file_durably) against the bare steps with the same bytes
// (write, fsync, rename, fsync of the folder), rounds alternating.
//
//   tovra-bench-queue-file FOLDER [ROUNDS]
//
// Prints "<bytes> <median ms ours> <median ms bare>".

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/regular_file.h"
#include "shell/queue_contract.h"

namespace {

// Items 1 to 399 are done and carry a file path, and items 400 to 1000 wait. Ids run from 1, so
// the item with id n sits at index n - 1.
tovra::QueueSnapshot thousand_items() {
    tovra::QueueSnapshot queue;
    for (std::uint64_t id = 1; id <= 1000; ++id) {
        tovra::QueueItem item;
        item.id = id;
        // Zero padding keeps each made-up id at 11 characters: 7 gives "v000000007x" and 1000
        // gives "v000001000x".
        const std::string video = "v" + std::string(9 - std::to_string(id).size(), '0') + std::to_string(id) + "x";
        item.request.url = "https://www.youtube.com/watch?v=" + video + "&list=PLbench";
        item.request.title = "الدرس رقم " + std::to_string(id) + " - شرح مفصل للموضوع";
        item.request.video_id = video;
        item.request.quality = 720;
        item.request.output_dir = "/home/user/الفيديوهات/قائمة الدروس";
        item.request.estimated_bytes = 50'000'000 + id;
        item.request.format_ids = {"136", "140"};
        item.request.file_number = static_cast<std::uint32_t>(id);
        item.request.file_count = 1000;
        item.state = id < 400 ? tovra::QueueItemState::done : tovra::QueueItemState::waiting;
        if (id < 400) item.file_path = item.request.output_dir + "/" + std::to_string(id) + " - " + item.request.title + ".mp4";
        queue.items.push_back(std::move(item));
    }
    // One past the last id handed out above, so it collides with no item.
    queue.next_id = 1001;
    return queue;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A short write counts as failure, just like a failed fsync. The temporary file sits in the
// target's folder so that the rename stays within one file system and replaces the old file in one
// step.
bool bare_replace(const std::string& folder, const std::string& bytes) {
    const std::string temporary = folder + "/bare.json.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Synced before the rename, so that after a crash the final name does not point at data that
    // never reached the disk.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), (folder + "/bare.json").c_str()) != 0) return false;
    // Syncing the folder makes the rename itself durable. This step is best effort: its failure
    // does not change the result.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Needs at least one value. Sorts its own copy; 51 values give index 25, the exact middle, and an
// even count gives the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovra-bench-queue-file FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 51;
    const auto queue = thousand_items();
    const std::string bytes = tovra::kept_queue_json(queue).dump();
    std::vector<double> ours, bare;
    // As the host keeps it: one item's state changes between two rewrites.
    auto changing = queue;
    tovra::KeptQueueText kept;
    (void)kept.text(changing);
    for (int round = 0; round < rounds; ++round) {
        // Index 400 is id 401, still waiting; the remainder keeps the index within 400 to 999, so
        // round 600 returns to index 400.
        auto& item = changing.items[400 + static_cast<std::size_t>(round) % 600];
        item.state = tovra::QueueItemState::done;
        item.file_path = item.request.output_dir + "/" + item.request.title + ".mp4";
        auto start = std::chrono::steady_clock::now();
        // Producing the text falls inside the timed span here, while the bare side writes bytes
        // serialised before the loop.
        if (!tovra::platform::replace_file_durably(folder + "/queue.json", kept.text(changing))) return 1;
        ours.push_back(milliseconds_since(start));
        start = std::chrono::steady_clock::now();
        if (!bare_replace(folder, bytes)) return 1;
        bare.push_back(milliseconds_since(start));
    }
    std::printf("%zu %.3f %.3f\n", bytes.size(), median(ours), median(bare));
    return 0;
}
