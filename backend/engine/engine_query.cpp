#include "engine/engine_query.h"

#include "core/text.h"
#include "engine/failure_classification.h"
#include "platform/json_reader.h"
#include "platform/limited_run.h"
#include "supply/tool_runner.h"

namespace tovra {

Result<nlohmann::json> run_json_query(const EngineCommand& command, std::chrono::seconds limit,
                                      const CatalogueEntry& failed, const CatalogueEntry& unreadable) {
    auto output = run_with_time_limit(command, limit, nullptr, query_output_limit);
    if (!output) {
        // An engine that cannot be started is the engine's fault, with an update as its way
        // out; a query that hangs or floods is the video's, the list's or the network's.
        const auto& failure = output.error().started ? failed : errors::engine_missing;
        return fail(make_error(failure, std::move(output.error().text)));
    }
    if (output->exit_code != 0) {
        return fail(classify_engine_failure(text::decode_utf8_lossy(output->stderr_bytes)));
    }
    auto document = platform::read_json(text::decode_utf8_lossy(output->stdout_bytes));
    if (!document) return fail(make_error(unreadable, std::move(document.error().text)));
    return std::move(document).value();
}

}  // namespace tovra
