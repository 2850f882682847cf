// The published site in its place: the output a link switched in one step from one site folder to the next, an
// output folder from before links taken over once, --clean that finds a stray file at any depth, and what
// interrupted publishes left beside the output named and cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/file_bytes.h"
#include "support/publisher_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string Base = "http://127.0.0.1:7777/files";

class PublishSiteTest : public testing::Test {
protected:
    void SetUp() override
    {
        PutBytes(Release / "kq.dll", "client");
        PutBytes(Release / "bin" / "a.dll", "library");
    }
    CRun Publish(std::vector<std::string> extra = {"--clean"}) const
    {
        std::vector<std::string> args = {"publish", Release.u8string(), Base, Out.u8string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    // The names beside the output, the output's own aside.
    std::set<std::string> Beside() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir.Path()))
            if (entry.path() != Release && entry.path() != Out)
                names.insert(entry.path().filename().u8string());
        return names;
    }
    // Whether the output is a link. Windows makes one only with a privilege, and the site folder is then moved
    // into place instead; elsewhere it is always a link.
    bool Linking() const
    {
        const bool linked = fs::is_symlink(Out);
#ifndef _WIN32
        EXPECT_TRUE(linked) << "the output is a link to its site folder";
#endif
        return linked;
    }
    std::string Linked() const
    {
        std::error_code failure;
        return fs::read_symlink(Out, failure).u8string();
    }
    // Every file and folder under the test's folder, with its content.
    std::map<std::string, std::string> State() const
    {
        std::map<std::string, std::string> state;
        for (const auto& entry : fs::recursive_directory_iterator(Dir.Path()))
            state[entry.path().u8string()] = entry.is_directory() ? "folder" : ReadBytes(entry.path());
        return state;
    }

    CTempDir Dir;
    const fs::path Release = fs::u8path(Dir.Path()) / "release";
    const fs::path Out = fs::u8path(Dir.Path()) / "site";
    const fs::path Answer = Out / "get" / "update" / "patch";
};

// Each publish makes the next site folder beside the output and switches the output's link to it; the earlier
// folder goes once the switch is done, and nothing else is left beside the output.
TEST_F(PublishSiteTest, TheOutputIsALinkSwitchedToEachNewSiteFolder)
{
    ASSERT_EQ(0, Publish({}).Code);
    if (!Linking())
        GTEST_SKIP() << "this system makes no symbolic link here: the site folder is moved into place";
    EXPECT_EQ("site.site-1", Linked());
    EXPECT_EQ(std::set<std::string>{"site.site-1"}, Beside());
    PutBytes(Release / "kq.dll", "client 2");
    const CRun run = Publish();
    ASSERT_EQ(0, run.Code) << run.Err;
    EXPECT_EQ("site.site-2", Linked());
    EXPECT_EQ(std::set<std::string>{"site.site-2"}, Beside()) << "the earlier site folder is removed";
    EXPECT_EQ("client 2", ReadBytes(Out / "files" / "kq.dll"));
    EXPECT_EQ(std::string::npos, run.Err.find("warning")) << run.Err;
}

// An output folder that an earlier version published into is replaced by the link once, its content gone with it.
TEST_F(PublishSiteTest, AnOutputFolderFromBeforeLinksIsTakenOverOnce)
{
    ASSERT_EQ(0, Publish({}).Code);
    if (!Linking())
        GTEST_SKIP() << "this system makes no symbolic link here: the site folder is moved into place";
    // The site as a plain folder, with the marker of that version: the names at its top.
    const fs::path linked = Out.parent_path() / Linked();
    fs::remove(Out);
    fs::rename(linked, Out);
    PutBytes(Out / ".update-publish", "# A site update-publish wrote; publish --clean replaces these names in it, and "
                                 "only these:\nfiles\nget\n");
    PutBytes(Release / "kq.dll", "client 2");
    const CRun run = Publish();
    ASSERT_EQ(0, run.Code) << run.Err;
    EXPECT_TRUE(fs::is_symlink(Out));
    EXPECT_EQ(std::set<std::string>{Linked()}, Beside());
    EXPECT_EQ("client 2", ReadBytes(Out / "files" / "kq.dll"));
    EXPECT_EQ(0, Publish().Code) << "from then on a link switched like any other";
}

// A reader that fetches the answer from the output again and again while publishes replace the site finds a
// whole answer every time, never none.
TEST_F(PublishSiteTest, AReaderNeverFindsTheAnswerMissingDuringAPublish)
{
    ASSERT_EQ(0, Publish({}).Code);
    if (!Linking())
        GTEST_SKIP() << "this system makes no symbolic link here: the site folder is moved into place";
    std::atomic<bool> publishing{true};
    std::atomic<int> reads{0}, missing{0}, torn{0};
    std::thread reader([&] {
        do {
            std::ifstream file(Answer, std::ios::binary);
            if (!file) {
                ++missing;
                continue;
            }
            // Read whole, and checked by its end alone, so that the reader comes back quickly.
            std::ostringstream read;
            read << file.rdbuf();
            const std::string content = read.str();
            if (content.size() < 2 || content.compare(content.size() - 2, 2, "}}") != 0)
                ++torn;
            ++reads;
        } while (publishing);
    });
    for (int i = 0; i < 40; ++i) {
        PutBytes(Release / "kq.dll", "client " + std::to_string(i));
        EXPECT_EQ(0, Publish().Code) << i;
    }
    publishing = false;
    reader.join();
    EXPECT_EQ(0, missing.load()) << "of " << reads.load() << " reads";
    EXPECT_EQ(0, torn.load()) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
}

// --clean replaces only what the last publish wrote: a file or folder it did not write, at any depth, is named
// and nothing changes.
TEST_F(PublishSiteTest, CleanRefusesAStrayFileAtAnyDepth)
{
    const struct {
        const char* Stray;
        bool Folder;
    } cases[] = {
        {"index.html", false},
        {"files/bin/notes.txt", false},
        {"get/update/patch.bak", false},
        {"files/uploads", true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, Publish().Code) << c.Stray;
        if (c.Folder)
            fs::create_directories(Out / fs::u8path(c.Stray));
        else
            PutBytes(Out / fs::u8path(c.Stray), "someone's own file");
        const auto before = State();
        const CRun run = Publish();
        EXPECT_EQ(2, run.Code) << c.Stray;
        EXPECT_NE(std::string::npos, run.Err.find(std::string("holds ") + c.Stray + ", which update-publish did not write"))
            << c.Stray << ": " << run.Err;
        EXPECT_TRUE(before == State()) << c.Stray;
        fs::remove_all(Out / fs::u8path(c.Stray));
    }
}

// Folders an interrupted publish left beside the output (its building folder, a link, a site folder no link
// names) are named and removed by the next publish once their process no longer runs; a publish that still runs
// stops the next one.
TEST_F(PublishSiteTest, WhatInterruptedPublishesLeftIsNamedAndRemoved)
{
    ASSERT_EQ(0, Publish({}).Code);
    const std::string gone = "999999999"; // above every process id
    const fs::path building = Out.parent_path() / ("site.publishing-" + gone);
    const fs::path aside = Out.parent_path() / ("site.previous-" + gone);
    const fs::path stray = Out.parent_path() / "site.site-77";
    for (const fs::path& folder : {building, aside, stray})
        PutBytes(folder / "get" / "update" / "patch", "{}");
    const CRun run = Publish();
    ASSERT_EQ(0, run.Code) << run.Err;
    for (const fs::path& folder : {building, aside, stray}) {
        EXPECT_NE(std::string::npos, run.Err.find("warning: removed " + folder.u8string() +
                                                  ", which an interrupted publish left"))
            << run.Err;
        EXPECT_FALSE(fs::exists(folder));
    }
#ifndef _WIN32
    const fs::path running = Out.parent_path() / "site.publishing-1"; // the first process runs while the system does
    PutBytes(running / "site" / "kq.dll", "half");
    const auto before = State();
    const CRun stopped = Publish();
    EXPECT_EQ(2, stopped.Code);
    EXPECT_NE(std::string::npos, stopped.Err.find("another publish (process 1) is writing")) << stopped.Err;
    EXPECT_NE(std::string::npos, stopped.Err.find("delete that folder if no publish runs")) << stopped.Err;
    EXPECT_TRUE(before == State());
#endif
}

} // namespace
