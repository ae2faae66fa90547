// Which embedded file answers a request, how it is labelled, and which addresses belong to the page.

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/window/page_files.h"
#include "shell/window/page_origin.h"

namespace tovra::window {
namespace {

// A small set of files held in memory, name to content, that find_page_file searches through a
// callback. The tests can therefore state which files exist and look only at which name was
// picked.
class PageFiles {
public:
    PageFiles(std::initializer_list<std::pair<const std::string, std::string>> files) : files_(files) {}

    // The file name that answers the request, or "(not found)".
    std::string answer(std::string_view request_path) const {
        // The callback answers nullopt for an unknown name, which tells the search to go on to its
        // next candidate.
        auto found = find_page_file(request_path, [this](const std::string& name) -> std::optional<std::string> {
            auto file = files_.find(name);
            if (file == files_.end()) return std::nullopt;
            return file->second;
        });
        if (!found) return "(not found)";
        // The content must be that of the file named, not of another candidate tried on the way.
        EXPECT_EQ(found->second, files_.at(found->first));
        return found->first;
    }

private:
    std::map<std::string, std::string> files_;
};

TEST(PageFileLookup, ExistingFilesAnswerForThemselves) {
    const PageFiles page{{"index.html", "doc"}, {"assets/index-3f2a.js", "js"}, {"tovra-logo.png", "png"}};
    EXPECT_EQ(page.answer("/assets/index-3f2a.js"), "assets/index-3f2a.js");
    EXPECT_EQ(page.answer("/tovra-logo.png"), "tovra-logo.png");
    EXPECT_EQ(page.answer("/index.html"), "index.html");
}

TEST(PageFileLookup, EmptyPathIsTheDocument) {
    const PageFiles page{{"index.html", "doc"}};
    EXPECT_EQ(page.answer("/"), "index.html");
    EXPECT_EQ(page.answer(""), "index.html");
}

// Both about.html and about/index.html exist, so /about shows that the .html name wins. There is
// no help.html, so /help falls through to the folder's index.
TEST(PageFileLookup, TriesHtmlThenFolderIndexThenTheDocument) {
    const PageFiles page{{"index.html", "doc"},
                          {"about.html", "about"},
                          {"about/index.html", "about folder"},
                          {"help/index.html", "help folder"}};
    EXPECT_EQ(page.answer("/about"), "about.html");
    EXPECT_EQ(page.answer("/help"), "help/index.html");
    // Nothing matches this path or the next, so both get the document, even though the second
    // looks like a script.
    EXPECT_EQ(page.answer("/settings/folder"), "index.html");
    EXPECT_EQ(page.answer("/assets/missing.js"), "index.html");
}

TEST(PageFileLookup, OnlyOneLeadingSlashIsDropped) {
    const PageFiles page{{"index.html", "doc"}, {"assets/a.js", "js"}};
    // Dropping one slash leaves "/assets/a.js", which is not the stored name "assets/a.js", so the
    // request ends at the document.
    EXPECT_EQ(page.answer("//assets/a.js"), "index.html");
}

// The last resort is itself a file that may be absent. An exact match still works without it, but
// a path that needs the fallback has nothing to return.
TEST(PageFileLookup, WithoutTheDocumentNothingIsFound) {
    const PageFiles page{{"assets/a.js", "js"}};
    EXPECT_EQ(page.answer("/assets/a.js"), "assets/a.js");
    EXPECT_EQ(page.answer("/"), "(not found)");
    EXPECT_EQ(page.answer("/missing"), "(not found)");
}

TEST(PageContentTypes, FollowTheExtension) {
    EXPECT_EQ(content_type_of("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_of("assets/index-3f2a.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_of("assets/index-9c1d.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_of("assets/sora-latin-600-normal.woff2"), "font/woff2");
    EXPECT_EQ(content_type_of("assets/sora-latin-600-normal.woff"), "font/woff");
    EXPECT_EQ(content_type_of("tovra-logo.png"), "image/png");
    // The extension is matched without regard to case.
    EXPECT_EQ(content_type_of("LOGO.PNG"), "image/png");
    EXPECT_EQ(content_type_of("icon.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_of("notes"), "application/octet-stream");
    // The dot belongs to the folder, not to the file name, so "2/notes" must not be taken for an
    // extension; the result is the same as for a name with no dot.
    EXPECT_EQ(content_type_of("v1.2/notes"), "application/octet-stream");
    // The type is passed on just as content_type_of returns it, so the check has to accept the
    // charset suffix.
    EXPECT_TRUE(is_document_type(content_type_of("index.html")));
    EXPECT_FALSE(is_document_type(content_type_of("assets/index-3f2a.js")));
}

TEST(PageOrigin, OwnAddressesOnly) {
    // After the host the address may end or go on with a slash, a query or a fragment.
    for (const char* uri : {"tovra://app/", "tovra://app/assets/a.js", "tovra://app/x?y=1", "tovra://app?q",
                            "tovra://app#top", "tovra://app"}) {
        EXPECT_TRUE(is_page_uri(uri)) << uri;
    }
    for (const char* uri : {"tovra://apple/", "tovra://app.example.com/", "tovra://app@evil/", "tovra://ap/",
                            "https://app/", "https://example.com/", "about:blank", "file:///etc/passwd",
                            "data:text/html,x", ""}) {
        EXPECT_FALSE(is_page_uri(uri)) << uri;
    }
}

}  // namespace
}  // namespace tovra::window
