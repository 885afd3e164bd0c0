#include "PluginWithEditor.h"
#include "StderrCapture.h"

#include <BinaryData.h>

#include <cstring>
#include <vector>

using namespace tollvane::test;

namespace
{
    struct Entry
    {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };

    const std::vector<Entry>& pathTable()
    {
        static const std::vector<Entry> table {
            { "/",                                BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
            { "/index.html",                      BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
            { "/js/juce/index.js",                BinaryData::index_js,                BinaryData::index_jsSize,                "text/javascript" },
            { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
            { "/img/snail.png",                   BinaryData::snail_png,               BinaryData::snail_pngSize,               "image/png" },
            { "/js/tuning-panel.js",              BinaryData::tuningpanel_js,          BinaryData::tuningpanel_jsSize,          "text/javascript" },
            { "/css/tuning-panel.css",            BinaryData::tuningpanel_css,         BinaryData::tuningpanel_cssSize,         "text/css" },
        };
        return table;
    }

    juce::File webFolder() { return juce::File (TOLLVANE_SOURCE_DIR).getChildFile ("WebUI"); }
}

using ResourceProvider = EditorTest;

TEST_F (ResourceProvider, ServesEveryTablePathWhole)
{
    StderrCapture errors;

    for (const auto& entry : pathTable())
    {
        auto resource = editor->getResource (entry.path);
        ASSERT_TRUE (resource.has_value()) << entry.path;
        EXPECT_EQ (resource->mimeType, entry.mimeType) << entry.path;
        ASSERT_EQ (resource->data.size(), static_cast<size_t> (entry.size)) << entry.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), entry.data, resource->data.size()), 0) << entry.path;
    }

    EXPECT_EQ (errors.text(), "");
}

TEST_F (ResourceProvider, ServedBytesAreTheWebFolderFiles)
{
    // The table's sizes leave out the trailing zero byte; the files on disk prove it.
    const struct { const char* path; const char* file; } files[] = {
        { "/", "index.html" }, { "/img/snail.png", "img/snail.png" },
        { "/js/tuning-panel.js", "js/tuning-panel.js" }, { "/css/tuning-panel.css", "css/tuning-panel.css" },
    };

    for (const auto& f : files)
    {
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (webFolder().getChildFile (f.file).loadFileAsData (onDisk)) << f.file;
        auto resource = editor->getResource (f.path);
        ASSERT_TRUE (resource.has_value());
        ASSERT_EQ (resource->data.size(), onDisk.getSize()) << f.file;
        EXPECT_EQ (std::memcmp (resource->data.data(), onDisk.getData(), onDisk.getSize()), 0) << f.file;
    }
}

TEST_F (ResourceProvider, RootAndIndexAreTheSamePage)
{
    auto root = editor->getResource ("/");
    auto index = editor->getResource ("/index.html");
    ASSERT_TRUE (root && index);
    EXPECT_EQ (root->data, index->data);
    EXPECT_EQ (root->mimeType, "text/html");
}

TEST_F (ResourceProvider, AnyOtherPathGivesOneDiagnosticLineAndNoResource)
{
    const char* const paths[] = {
        "/Index.html", "/img/Snail.png", "/index.html?x=1", "/?token=abc", "/js/tuning-panel.js#top",
        "index.html", "css/tuning-panel.css", "/index.htm", "/img/snail.pn", "", "/favicon.ico", "//",
    };

    for (auto* path : paths)
    {
        StderrCapture errors;
        EXPECT_FALSE (editor->getResource (path).has_value()) << path;
        EXPECT_EQ (errors.text(), juce::String ("Tollvane: Resource not found: ") + path + "\n") << path;
    }
}

TEST (ResourceTable, NamesOrderAndLookUpAreThoseThePageFilesGive)
{
    const char* const names[] = { "index_html", "index_js", "check_native_interop_js",
                                  "snail_png", "tuningpanel_js", "tuningpanel_css" };
    const char* const files[] = { "index.html", "index.js", "check_native_interop.js",
                                  "snail.png", "tuning-panel.js", "tuning-panel.css" };

    ASSERT_EQ (BinaryData::namedResourceListSize, 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        EXPECT_STREQ (BinaryData::originalFilenames[i], files[i]);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (names[i]), files[i]);

        int size = -1;
        EXPECT_NE (BinaryData::getNamedResource (names[i], size), nullptr) << names[i];
        EXPECT_GT (size, 0);
    }

    // The look-up hashes the resource name; a file name finds nothing.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("index.html", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("index.html"), nullptr);

    int32_t hash = 0;
    for (auto c : juce::String ("index_html").toStdString())
        hash = static_cast<int32_t> (31u * static_cast<uint32_t> (hash) + static_cast<uint32_t> (c));
    EXPECT_EQ (hash, 746801912);
}

TEST_F (ResourceProvider, EditorIsFixedSizeWithTheWebViewOverIt)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_FALSE (editor->isResizable());
    ASSERT_NE (editor->getWebView(), nullptr);
    EXPECT_EQ (editor->getWebView()->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_TRUE (editor->getWebView()->isVisible());
}
