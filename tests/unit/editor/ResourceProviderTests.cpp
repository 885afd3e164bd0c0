/*
 * Checks that the editor's resource provider serves each page file at its URL path with the right
 * MIME type and its exact bytes. It also checks that any other path gives one diagnostic line and
 * no resource. Expected files come from the WebUI source folder and from the installed frontend
 * library's top-level scripts. A separate test checks the embedded BinaryData table's names,
 * order, original file names, contents and name look-up. The last test checks the editor's fixed
 * 800 by 600 bounds and its single web-view child.
 */
#include "PluginWithEditor.h"
#include "StderrCapture.h"

#include <BinaryData.h>

#include <cstddef>
#include <iterator>
#include <map>
#include <vector>

using namespace tollvane::test;

namespace
{
    // The build defines TOLLVANE_SOURCE_DIR, so the tests read the page sources from the source
    // tree, not from a copy.
    juce::File sourceFolder() { return juce::File (TOLLVANE_SOURCE_DIR); }
    juce::File webFolder() { return sourceFolder().getChildFile ("WebUI"); }

    // JUCE's frontend library as npm installs it; the build copies its scripts in unchanged.
    juce::File frontendLibrary() { return sourceFolder().getChildFile ("node_modules/juce-framework-frontend-mirror"); }

    // Bytes as a served resource holds them.
    std::vector<std::byte> bytesOf (const void* data, size_t size)
    {
        // Copies the bytes, so the result stays valid after the source buffer goes away.
        const auto* first = static_cast<const std::byte*> (data);
        return { first, first + size };
    }

    std::vector<std::byte> bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // A failed read fails the test but still returns an empty vector, so the caller goes on.
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytesOf (bytes.getData(), bytes.getSize());
    }

    // Every file the page is built from, at the URL path the page asks for it by.
    std::vector<std::pair<juce::String, juce::File>> pageFilesByPath()
    {
        std::vector<std::pair<juce::String, juce::File>> files;

        // Searches recursively and skips hidden files; "/" plus the relative path gives the URL,
        // for example "/js/tuning-panel.js".
        for (const auto& file : webFolder().findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true))
            files.emplace_back ("/" + file.getRelativePathFrom (webFolder()), file);

        // Only top-level .js files of the library, all served under /js/juce/.
        for (const auto& file : frontendLibrary().findChildFiles (juce::File::findFiles, false, "*.js"))
            files.emplace_back ("/js/juce/" + file.getFileName(), file);

        return files;
    }

    juce::String mimeTypeOf (const juce::File& file)
    {
        // clang-format off
        const std::map<juce::String, juce::String> types {
            { ".html", "text/html" }, { ".js", "text/javascript" }, { ".css", "text/css" }, { ".png", "image/png" },
        };
        // clang-format on
        const auto type = types.find (file.getFileExtension());
        // An unknown extension gives an empty type, so the provider must also serve such a file
        // with an empty type.
        return type != types.end() ? type->second : juce::String();
    }
}

using ResourceProvider = EditorTest;

// The bytes on disk, whole: the table's sizes leave out the zero byte that follows each entry.
TEST_F (ResourceProvider, ServesEveryTablePathWhole)
{
    auto files = pageFilesByPath();
    // Six files on disk, plus "/" mapped to index.html.
    ASSERT_EQ (files.size(), 6u);
    files.emplace_back ("/", webFolder().getChildFile ("index.html"));

    StderrCapture errors;

    for (const auto& [path, file] : files)
    {
        SCOPED_TRACE (path.toStdString());
        const auto resource = editor->getResource (path);
        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, mimeTypeOf (file));
        EXPECT_TRUE (resource->data == bytesOf (file)) << resource->data.size() << " bytes served for " << file.getSize() << " on disk";
    }

    // Serving known paths must write nothing to stderr.
    EXPECT_EQ (errors.text(), "");
}

TEST_F (ResourceProvider, RootAndIndexAreTheSamePage)
{
    auto root = editor->getResource ("/");
    auto index = editor->getResource ("/index.html");
    ASSERT_TRUE (root && index);
    // Both paths must serve exactly the same bytes.
    EXPECT_EQ (root->data, index->data);
    EXPECT_EQ (root->mimeType, "text/html");
}

// Paths match exactly: case, a query or fragment, a missing leading slash, a near-miss extension,
// the empty path and "//" all fail.
TEST_F (ResourceProvider, AnyOtherPathGivesOneDiagnosticLineAndNoResource)
{
    // clang-format off
    const char* const paths[] = {
        "/Index.html", "/img/Snail.png", "/index.html?x=1", "/?token=abc", "/js/tuning-panel.js#top",
        "index.html", "css/tuning-panel.css", "/index.htm", "/img/snail.pn", "", "/favicon.ico", "//",
    };
    // clang-format on

    for (auto* path : paths)
    {
        // A new capture for each path, so each check sees that path's line alone.
        StderrCapture errors;
        EXPECT_FALSE (editor->getResource (path).has_value()) << path;
        EXPECT_EQ (errors.text(), juce::String ("Tollvane: Resource not found: ") + path + "\n") << path;
    }
}

TEST (ResourceTable, NamesOrderAndLookUpAreThoseThePageFilesGive)
{
    // The page first, then its files in the order the page asks for them.
    // clang-format off
    const std::pair<const char*, juce::File> entries[] = {
        { "index_html",              webFolder().getChildFile ("index.html") },
        { "index_js",                frontendLibrary().getChildFile ("index.js") },
        { "check_native_interop_js", frontendLibrary().getChildFile ("check_native_interop.js") },
        { "snail_png",               webFolder().getChildFile ("img/snail.png") },
        { "tuningpanel_js",          webFolder().getChildFile ("js/tuning-panel.js") },
        { "tuningpanel_css",         webFolder().getChildFile ("css/tuning-panel.css") },
    };
    // clang-format on

    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (entries));

    // The table's order must match the entries array, so index i names the same resource in every
    // table.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto& [name, file] = entries[i];
        SCOPED_TRACE (name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], name);
        EXPECT_EQ (juce::String (BinaryData::originalFilenames[i]), file.getFileName());
        EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename (name)), file.getFileName());

        int size = -1;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_TRUE (bytesOf (data, (size_t) size) == bytesOf (file)) << size << " bytes for " << file.getSize() << " on disk";
    }

    // The look-up hashes the resource name; a file name finds nothing.
    int size = -1;
    // A miss returns null and sets size to 0.
    EXPECT_EQ (BinaryData::getNamedResource ("index.html", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    // A null name is also handled and returns null.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("index.html"), nullptr);

    // The hash is a multiply-by-31 sum over the name's characters, done in unsigned 32-bit
    // arithmetic so overflow wraps, then cast to a signed 32-bit value.
    int32_t hash = 0;
    for (auto c : juce::String ("index_html").toStdString())
        hash = static_cast<int32_t> (31u * static_cast<uint32_t> (hash) + static_cast<uint32_t> (c));
    EXPECT_EQ (hash, 746801912);
}

TEST_F (ResourceProvider, EditorIsFixedSizeWithTheWebViewOverIt)
{
    // Bounds start at the origin, and the web view covers the whole editor.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_FALSE (editor->isResizable());
    ASSERT_NE (editor->getWebView(), nullptr);
    EXPECT_EQ (editor->getWebView()->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    // The web view is the editor's only child component.
    EXPECT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_TRUE (editor->getWebView()->isVisible());
}
