// tovra-test-update-once BASE_URL KEY_FILE FINGERPRINT APP_DIR
//
// One automatic engine update of the engine in $XDG_DATA_HOME, as if a day had passed since
// its last check, against a release signed by a key made at test time, as a process of its
// own: the update tests run two of these at once to see that updates in different processes
// take turns and that only the one that installed says so. Prints the answer as one JSON line,
// {"outcome":"<outcome>","version":"<version>"} or {"error":{…}}.

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "../../support/fake_engine.h"
#include "core/app_error.h"
#include "engine/job_state.h"
#include "engine/automatic_update.h"
#include "supply/release_source.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: tovra-test-update-once BASE_URL KEY_FILE FINGERPRINT APP_DIR\n";
        return 2;
    }
    std::ifstream key_file(argv[2], std::ios::binary);
    std::ostringstream key;
    key << key_file.rdbuf();

    tovra::ReleaseSource source;
    source.base_url = argv[1];
    source.armored_key = key.str();
    source.fingerprint = argv[3];
    source.stall_timeout = std::chrono::seconds(5);
    tovra::redirect_release_source(source);
    tovra::test_support::TestApp app(argv[4]);
    tovra::RuntimeState state;

    using namespace std::chrono_literals;
    const auto answer = tovra::update_engine_automatically(app, state, std::chrono::system_clock::now() + 25h);
    nlohmann::json line;
    if (answer) {
        line["outcome"] = std::string(answer->outcome);
        line["version"] = answer->version ? nlohmann::json(*answer->version) : nlohmann::json();
    } else {
        line["error"] = to_json(answer.error());
    }
    std::cout << line.dump() << std::endl;
    return answer ? 0 : 1;
}
