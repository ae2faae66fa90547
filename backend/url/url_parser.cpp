// The basic URL parser's state machine, for input without a base URL. States that only a
// base URL can reach (the relative ones) are left out: without a base, such input fails.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "url/code_points.h"
#include "url/path_rules.h"
#include "url/percent_encoding.h"
#include "url/scheme.h"
#include "url/url.h"

namespace tovra::url {
namespace {

// The scheme picks the route: special schemes skip slashes and read an authority, "file" has its
// own states, and others go to path_or_authority or opaque_path. Host and port lead to path_start,
// and from there to path, query and fragment. Each change of state goes to one listed further
// down, so rereading the same code point, even the end of input, cannot go on forever.
enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Not a scalar value, so it cannot clash with input.
constexpr char32_t eof = 0xFFFFFFFF;

// One step of the state machine: done, or why the input is not an absolute URL.
using Step = Expected<Done, std::string>;
// Returned by a step that succeeded; run() then moves to the following code point.
constexpr Done next{};

namespace error {
const char* const missing_scheme = "the text does not start with a scheme followed by \":\" (such as \"https:\")";
const char* const host_missing = "the URL has no host";
const char* const credentials_without_host = "the user name or password is not followed by a host";
const char* const port_invalid = "the port contains a character that is not a digit";
const char* const port_out_of_range = "the port is greater than 65535";
}  // namespace error

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::u32string preprocess(std::string_view text) {
    std::u32string decoded = to_scalar_values(text);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
    // After trimming, both ends are neither controls nor spaces, so dropping tabs and newlines
    // exposes no new space at an end.
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_ascii_tab_or_newline(decoded[i])) out.push_back(decoded[i]);
    }
    return out;
}

// Reads the input one code point at a time and fills url_ as it goes. It is built for a single
// run: the flags and buffers are not reset, and run() moves the result out.
class Parser {
public:
    explicit Parser(std::u32string input)
        : input_(std::move(input)), size_(static_cast<std::ptrdiff_t>(input_.size())) {}

    Expected<Url, std::string> run() {
        for (pointer_ = 0;; ++pointer_) {
            const char32_t c = pointer_ < size_ ? input_[static_cast<std::size_t>(pointer_)] : eof;
            if (Step stepped = step(c); !stepped) return fail(std::move(stepped).error());
            // The end of input is a step of its own, in which states store what they have
            // collected. If that step moves the pointer back, the test fails and the next state
            // sees the end too.
            if (pointer_ >= size_) break;
        }
        return std::move(url_);
    }

private:
    bool remaining_starts_with(char32_t c) const {
        return pointer_ + 1 < size_ && input_[static_cast<std::size_t>(pointer_ + 1)] == c;
    }

    // The next step sees the current code point again, in the new state.
    void reconsume() { --pointer_; }
    // Moves on to `taken` past a code point that matched, or to `otherwise`, which reads the
    // same code point again.
    Step switch_on(bool matched, State taken, State otherwise) {
        state_ = matched ? taken : otherwise;
        if (!matched) reconsume();
        return next;
    }
    // The code point after the current one is consumed along with it.
    void skip_next() { ++pointer_; }

    bool is_special() const { return is_special_scheme(url_.scheme); }

    // Throws if the path is opaque; only the path states use it, and the scheme state makes a path
    // opaque only on its way to opaque_path.
    std::vector<std::string>& segments() { return std::get<std::vector<std::string>>(url_.path); }

    std::string& opaque_path() { return std::get<std::string>(url_.path); }

    Step set_host(std::u32string_view text) {
        // Host rules depend on the scheme, so url_.scheme must be set before this call; the scheme
        // state sees to that.
        auto host = parse_host(text, !is_special());
        if (!host) return fail(std::move(host).error());
        url_.host = std::move(*host);
        return next;
    }

    void shorten_path() {
        std::vector<std::string>& path = segments();
        if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }

    // One run of the state machine for the code point c.
    Step step(char32_t c) {
        switch (state_) {
        case State::scheme_start:
            if (!is_ascii_alpha(c)) return fail(std::string(error::missing_scheme));
            scheme_.push_back(static_cast<char>(to_ascii_lower(c)));
            state_ = State::scheme;
            return next;

        case State::scheme:
            if (is_ascii_alphanumeric(c) || c == U'+' || c == U'-' || c == U'.') {
                scheme_.push_back(static_cast<char>(to_ascii_lower(c)));
                return next;
            }
            if (c != U':') return fail(std::string(error::missing_scheme));
            // From here on is_special() gives the right answer, since it reads url_.scheme and not
            // scheme_.
            url_.scheme = std::move(scheme_);
            if (url_.scheme == "file") {
                state_ = State::file;
            } else if (is_special()) {
                state_ = State::special_authority_slashes;
            } else if (remaining_starts_with(U'/')) {
                state_ = State::path_or_authority;
                // Both the ":" and the first "/" are now consumed, so a "/" in the next state is
                // the second one and starts an authority.
                skip_next();
            } else {
                // Switches the variant from its default list of segments to text, which
                // opaque_path() needs.
                url_.path = std::string();
                state_ = State::opaque_path;
            }
            return next;

        case State::special_authority_slashes:
            state_ = State::special_authority_ignore_slashes;
            if (c == U'/' && remaining_starts_with(U'/')) {
                skip_next();
            } else {
                // Missing slashes are tolerated: "https:example.com" and "https:/example.com"
                // reach the same host as the form with two.
                reconsume();
            }
            return next;

        case State::special_authority_ignore_slashes:
            if (c != U'/' && c != U'\\') {
                state_ = State::authority;
                reconsume();
            }
            return next;

        case State::path_or_authority:
            return switch_on(c == U'/', State::authority, State::path);

        case State::authority:
            return authority(c);

        case State::host:
            return host(c);

        case State::port:
            return port(c);

        case State::file:
            url_.scheme = "file";
            // The host is set even when the text names none, so href() writes "//" for file URLs.
            url_.host = Host{};
            return switch_on(c == U'/' || c == U'\\', State::file_slash, State::path);

        case State::file_slash:
            return switch_on(c == U'/' || c == U'\\', State::file_host, State::path);

        case State::file_host:
            return file_host(c);

        case State::path_start:
            path_start(c);
            return next;

        case State::path:
            path(c);
            return next;

        case State::opaque_path:
            // The test call also creates the query or fragment and changes the state.
            if (begins_query_or_fragment(c) || c == eof) return next;
            if (c == U' ') {
                // A trailing space before "?" or "#" is encoded so that it survives a
                // reparse, which strips trailing spaces.
                opaque_path() += (remaining_starts_with(U'?') || remaining_starts_with(U'#')) ? "%20" : " ";
            } else {
                append_percent_encoded(opaque_path(), c, EncodeSet::c0_control);
            }
            return next;

        case State::query:
            if (c == U'#' || c == eof) {
                if (c == U'#') {
                    url_.fragment.emplace();
                    state_ = State::fragment;
                }
            } else {
                // An apostrophe becomes %27 under special schemes and stays as it is under others.
                append_percent_encoded(*url_.query, c, is_special() ? EncodeSet::special_query : EncodeSet::query);
            }
            return next;

        case State::fragment:
            if (c != eof) append_percent_encoded(*url_.fragment, c, EncodeSet::fragment);
            return next;
        }
        return next;
    }

    Step authority(char32_t c) {
        if (c == U'@') {
            // Only the last "@" ends the credentials; earlier ones belong to them.
            if (at_sign_seen_) buffer_.insert(0, U"%40");
            // For "a@b:c@host" the first "@" makes the user name "a". At the second, the buffer is
            // "%40b:c", which extends the user name to "a%40b" and sets the password to "c".
            at_sign_seen_ = true;
            for (char32_t code_point : buffer_) {
                // Only the first ":" separates; later ones belong to the password and are encoded.
                if (code_point == U':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_point,
                                       EncodeSet::userinfo);
            }
            buffer_.clear();
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (is_special() && c == U'\\')) {
            if (at_sign_seen_ && buffer_.empty()) return fail(std::string(error::credentials_without_host));
            // The host state reads the collected text again from its start.
            pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size());
            // run() adds one after the step, so the pointer must stop one short of the first
            // buffered code point. The buffer holds only what followed the last "@", so its size
            // is the exact distance.
            reconsume();
            buffer_.clear();
            state_ = State::host;
        } else {
            buffer_.push_back(c);
        }
        return next;
    }

    Step host(char32_t c) {
        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts
        // the port.
        if (c == U':' && !inside_brackets_) {
            if (buffer_.empty()) return fail(std::string(error::host_missing));
            if (Step host = set_host(buffer_); !host) return host;
            buffer_.clear();
            state_ = State::port;
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (is_special() && c == U'\\')) {
            reconsume();
            // Only special schemes need host text; for others the empty text goes on to the host
            // parser.
            if (is_special() && buffer_.empty()) return fail(std::string(error::host_missing));
            if (Step host = set_host(buffer_); !host) return host;
            buffer_.clear();
            state_ = State::path_start;
        } else {
            if (c == U'[') inside_brackets_ = true;
            if (c == U']') inside_brackets_ = false;
            buffer_.push_back(c);
        }
        return next;
    }

    Step port(char32_t c) {
        if (is_ascii_digit(c)) {
            // Long digit strings saturate instead of overflowing; above 65535 fails anyway.
            port_value_ = std::min<unsigned long>(port_value_ * 10 + (c - U'0'), 0x10000);
            port_digits_seen_ = true;
        } else if (c == eof || c == U'/' || c == U'?' || c == U'#' || (is_special() && c == U'\\')) {
            if (port_digits_seen_) {
                if (port_value_ > 0xFFFF) return fail(std::string(error::port_out_of_range));
                const auto value = static_cast<std::uint16_t>(port_value_);
                if (default_port(url_.scheme) == value) {
                    url_.port.reset();
                } else {
                    url_.port = value;
                }
            }
            state_ = State::path_start;
            reconsume();
        } else {
            return fail(std::string(error::port_invalid));
        }
        return next;
    }

    Step file_host(char32_t c) {
        if (!(c == eof || c == U'/' || c == U'\\' || c == U'?' || c == U'#')) {
            buffer_.push_back(c);
            return next;
        }
        // Every branch below leaves the delimiter to the next state, so the step back is done once
        // for all of them.
        reconsume();
        // The buffer is read as a drive letter before it can be parsed as a host. The url_.host
        // set in the file state stays in place.
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/" names a drive, not a host: the letter becomes the first segment.
            segment_ = to_utf8(buffer_);
            buffer_.clear();
            state_ = State::path;
        } else if (buffer_.empty()) {
            url_.host = Host{};
            state_ = State::path_start;
        } else {
            if (Step host = set_host(buffer_); !host) return host;
            if (url_.host->kind == Host::Kind::domain && url_.host->name == "localhost") url_.host = Host{};
            buffer_.clear();
            state_ = State::path_start;
        }
        return next;
    }

    void path_start(char32_t c) {
        if (is_special()) {
            state_ = State::path;
            if (c != U'/' && c != U'\\') reconsume();
        } else if (c == U'?') {
            url_.query.emplace();
            state_ = State::query;
        } else if (c == U'#') {
            url_.fragment.emplace();
            state_ = State::fragment;
        } else if (c != eof) {
            state_ = State::path;
            if (c != U'/') reconsume();
        }
    }

    void path(char32_t c) {
        const bool slash = c == U'/' || (is_special() && c == U'\\');
        if (!(slash || c == eof || c == U'?' || c == U'#')) {
            // Neither "." nor "%" is in the path set, so dot segments and their %2e spellings
            // reach the tests below unchanged.
            append_percent_encoded(segment_, c, EncodeSet::path);
            return;
        }
        // A segment is judged only once its end is seen. In "/a/b/../c" the ".." removes "b" and
        // adds nothing, since a slash follows, which leaves "a" and "c".
        if (is_double_dot_segment(segment_)) {
            shorten_path();
            // "/usr/.." ends in "/", not in no path at all.
            if (!slash) segments().emplace_back();
        } else if (is_single_dot_segment(segment_)) {
            if (!slash) segments().emplace_back();
        } else {
            if (url_.scheme == "file" && segments().empty() && is_windows_drive_letter(segment_)) segment_[1] = ':';
            segments().push_back(std::move(segment_));
        }
        // Needed on all three branches: dot segments are still in the buffer, and a moved-from
        // string has no specified content.
        segment_.clear();
        // The result is not needed: after a slash or at the end of input the state stays at path.
        begins_query_or_fragment(c);
    }

    // Starts the query at "?" or the fragment at "#"; false for any other code point.
    bool begins_query_or_fragment(char32_t c) {
        if (c == U'?') {
            url_.query.emplace();
            state_ = State::query;
        } else if (c == U'#') {
            url_.fragment.emplace();
            state_ = State::fragment;
        } else {
            return false;
        }
        return true;
    }

    // Declared before size_, and so initialised first; the constructor takes the length from
    // input_ after the text has been moved in.
    const std::u32string input_;
    const std::ptrdiff_t size_;
    // Index of the code point being read. A step that wants index n next must leave n - 1 here.
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::scheme_start;
    Url url_;
    std::string scheme_;
    std::u32string buffer_;  // authority and host text, still as code points
    std::string segment_;    // the path segment being read, already percent-encoded
    // Stays at or below 0x10000, the smallest value that is out of range.
    unsigned long port_value_ = 0;
    bool port_digits_seen_ = false;
    // Stays set after the first "@", so later ones are recognised and a missing host after
    // credentials is noticed.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

}  // namespace

Expected<Url, std::string> parse_absolute(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace tovra::url
