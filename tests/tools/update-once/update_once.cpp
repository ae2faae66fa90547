// tovra-test-update-once BASE_URL KEY_FILE FINGERPRINT APP_DIR
//
// One verified engine update of the engine in $XDG_DATA_HOME against a release signed by a
// key made at test time, as a process of its own: the update tests run two of these at once
// to see that updates in different processes take turns. Prints the answer as one JSON line,
// {"ok":"<version>"} or {"error":{…}}.

#include <fstream>
#include <iostream>
#include <sstream>

#include "../../support/fake_engine.h"
#include "core/app_error.h"
#include "engine/update/verified_update.h"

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
    tovra::test_support::TestApp app(argv[4]);

    const auto answer = tovra::install_verified_engine(app, source);
    const nlohmann::json line = answer ? nlohmann::json{{"ok", *answer}} : nlohmann::json{{"error", to_json(answer.error())}};
    std::cout << line.dump() << std::endl;
    return answer ? 0 : 1;
}
