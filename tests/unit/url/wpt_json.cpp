/*
 * Reads a data file whole, repairs its text and hands the result to the JSON parser. The repair
 * has to work on the raw text, since the parser rejects an unpaired surrogate escape. It walks the
 * text once, copying it through except for those escapes.
 */
#include "wpt_json.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovra::url::testing {
namespace {

// The value of a \uXXXX escape starting at text[i], or -1.
long escape_at(const std::string& text, std::size_t i) {
    // The length is tested first, so an index past the end gives -1 and is not read.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    try {
        std::size_t used = 0;
        const long value = std::stol(text.substr(i + 2, 4), &used, 16);
        // stol stops at the first character that is not a hex digit: "12G4" uses 2 characters and
        // is refused.
        return used == 4 ? value : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
            out.append(text, i, 2);  // an escaped backslash must not start a \u escape
            i += 2;
            continue;
        }
        const long value = escape_at(text, i);
        const bool high = value >= 0xD800 && value <= 0xDBFF;
        const bool low = value >= 0xDC00 && value <= 0xDFFF;
        if (high) {
            const long next = escape_at(text, i + 6);
            // A high half followed directly by a low half is a valid pair, so all 12 characters
            // are kept.
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
        }
        if (high || low) {
            out += "\\uFFFD";
            i += 6;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace

nlohmann::json load_wpt_json(const std::string& file_name) {
    const std::string path = std::string(TOVRA_TESTDATA_DIR) + "/url/" + file_name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(content.str()));
}

}  // namespace tovra::url::testing
