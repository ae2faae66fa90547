#pragma once

// UTS #46 mapping changes made after the IDNA data that older ICU releases carry.
//
// Since Unicode 15.1 the IDNA mapping table no longer keeps IDNA2003's treatment of a few
// characters: some capitals now map to their lower-case forms (U+1E9E to U+00DF instead of
// "ss"), some CJK compatibility ideographs map to their corrected decompositions, and several
// invisible format characters are ignored instead of disallowed. ICU 72 (Debian 12) predates
// this, so domains using those characters would fail or map differently than in browsers.
// Applying these mappings before ICU's own is harmless with a newer ICU, which maps them the
// same way.
//
// Characters that became valid (rather than mapped or ignored), and characters newer than the
// ICU data, cannot be fixed this way and stay disallowed until ICU is updated.

#include <string>
#include <string_view>

namespace tovra::url {

std::u32string apply_idna_mapping_updates(std::u32string_view domain);

}  // namespace tovra::url
