// update-publish's command line as a release engineer uses it: every mistake refused before anything is
// published, and a site that is replaced whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <set>
#include <sstream>

#include "publisher/base_url.h"
#include "publisher/gzip_text.h"
#include "publisher/release_rules.h"
#include "publisher/site_staging.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/publisher_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One parse gives two spellings of the same address: Text is percent-encoded, as clients request
// it, and Folder is decoded, as the files lie on disk. Both have to name the same place, or
// clients would ask for files the site does not hold.
TEST(BaseUrlTest, ClientsGetAnAddressAndTheSiteAFolder)
{
    struct Case {
        const char* Input;
        const char* Text;   // empty: refused
        const char* Folder; // or, when refused, a part of the reason
    };
    const Case cases[] = {
        {"http://127.0.0.1:7777/files/", "http://127.0.0.1:7777/files", "files"},
        {"HTTPS://updates.example.com", "https://updates.example.com", ""},
        {"http://h//data files//v2/", "http://h/data%20files/v2", "data files/v2"},
        {"http://h/\xE4\xB8\xAD\xE6\x96\x87", "http://h/%E4%B8%AD%E6%96%87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"http://h/%E4%B8%AD/a+b", "http://h/%E4%B8%AD/a+b", "\xE4\xB8\xAD/a+b"},
        {"http://[::1]:8080/f", "http://[::1]:8080/f", "f"},
        {"http://", "", "no host name"},
        {"http:///files", "", "no host name"},
        {"ftp://h/files", "", "https:// or http://"},
        {"updates.example.com/files", "", "https:// or http://"},
        {"http://user:secret@h/files", "", "user name or password"},
        {"http://exa mple.com/files", "", "not a host name"},
        {"http://h:99999/files", "", "1 to 65535"},
        {"http://h:/files", "", "1 to 65535"},
        {"http://h/files?v=2", "", "query or fragment"},
        {"http://h/files#top", "", "query or fragment"},
        {"http://h/a/../b", "", "\"..\""},
        {"http://h/a/%2e%2E/b", "", "\"..\""},
        {"http://h/a%2Fb", "", "separator"},
        {"http://h/a\\b", "", "separator"},
        {"http://h/a%zz", "", "two hexadecimal digits"},
        {"http://h/a%2", "", "two hexadecimal digits"},
        {"http://h/a\tb", "", "control character"},
        {"http://h/C:/files", "", "the site's folder: the updater refuses"},
        {"http://h/.../files", "", "the site's folder: the updater refuses"},
        {"http://h/con/files", "", "device name"},
        {"http://h/files%20", "", "trailing dot or blank"},
        {"http://h/%FF/files", "", "not UTF-8"},
    };
    for (const Case& c : cases) {
        CBaseUrl url;
        std::string error;
        const bool accepted = ParseBaseUrl(c.Input, &url, &error);
        // An empty Text column marks a refusal, so acceptance has to agree with whether that
        // column is filled.
        EXPECT_EQ(*c.Text != '\0', accepted) << c.Input << ": " << error;
        if (accepted) {
            EXPECT_EQ(c.Text, url.Text) << c.Input;
            EXPECT_EQ(c.Folder, url.Folder) << c.Input;
        } else {
            // For refused rows the Folder column holds a fragment of the message; a search instead
            // of a comparison leaves the rest of the wording free to change.
            EXPECT_NE(std::string::npos, error.find(c.Folder)) << c.Input << ": " << error;
        }
    }
}

// A replaced site's files are found below the output by their addresses: never outside it.
TEST(BaseUrlTest, AnAddressMapsToAFileBelowTheSiteOrToNone)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:1/files/bin/a%20b.dll", "files/bin/a b.dll"},
        {"HTTPS://cdn.example.com//client/8/.patches/x-y", "client/8/.patches/x-y"},
        {"http://h/files/%E4%B8%AD.dll", "files/\xE4\xB8\xAD.dll"},
        {"http://h/files/../../etc/passwd", ""},
        {"http://h/files/%2e%2e/x", ""},
        {"http://h/a%2Fb", ""},
        {"http://h/a%5Cb", ""},
        {"http://h/C:/x", ""},
        {"http://h/a%zz", ""},
        {"http://h/f?x=1", ""},
        {"http://h", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& c : cases) {
        std::string path;
        const bool found = SitePathOfUrl(c.first, &path);
        EXPECT_EQ(*c.second != '\0', found) << c.first << ": " << path;
        if (found) {
            EXPECT_EQ(c.second, path) << c.first;
        }
    }
}

// PathRefusal judges one path by itself and answers with an empty string when clients can install
// it. ReleaseRefusals, further down, also compares the files of a release with each other.
TEST(ReleaseRulesTest, WhatClientsCouldNotInstallIsNamedWithItsReason)
{
    // Neighbouring rows mark where the reserved names end: update.exe passes only in this exact
    // spelling at the top, while bin/update.exe is refused. The record update.kq is reserved at
    // the top in either letter case, yet bin/update.kq is an ordinary file.
    const std::pair<const char*, const char*> paths[] = {
        {"bin/kq.dll", ""},
        {"\xE4\xB8\xAD\xE6\x96\x87/\xE8\xAF\xB4\xE6\x98\x8E.txt", ""}, // Chinese: code page 936 writes it
        {"a:b.txt", "leave its folder"},
        {"dir/.. /x.txt", "leave its folder"},
        {"/abs.txt", "leave its folder"},
        {"con.txt", "device name"},
        {"sub/LPT1", "device name"},
        {"a?.txt", "<>\"|?*"},
        {"tab\there.txt", "control characters"},
        {"name.", "trailing dot or blank"},
        {"folder /x.txt", "trailing dot or blank"},
        {"\xED\x95\x9C.txt", "code page 936"}, // Korean
        {"caf\xE9.txt", "not UTF-8"},            // Latin-1, as a Linux folder may hold it
        {"update.exe", ""},
        {"Update.exe", "for its new copy"},
        {"bin/update.exe", "for its new copy"},
        {"update.kq", "its own record"},
        {"UPDATE.RELEASE", "its own record"},
        {"bin/update.kq", ""},
        {"update.kq.tmp", "its own record"},
        {"update.exe.tmp", "its own new copy"},
        {"data/a.pak.tmp.resume", "resume record"},
    };
    for (const auto& path : paths) {
        const std::string reason = PathRefusal(path.first, DefaultClientCodePage);
        if (*path.second == '\0')
            EXPECT_EQ("", reason) << path.first;
        else
            EXPECT_NE(std::string::npos, reason.find(path.second)) << path.first << ": " << reason;
    }
    // The same Korean name was refused above for code page 936, so the refusal depends on the code
    // page passed in and not on the name alone.
    EXPECT_EQ("", PathRefusal("\xED\x95\x9C.txt", 65001)) << "a UTF-8 client writes every name";

    // Of two names that fold together the earlier keeps its place and the later is refused with
    // the earlier one's name. KQ.DLL.tmp clashes with kq.dll's download file despite its capitals;
    // x.tmp passes because the release has no file named x.
    const std::vector<std::string> release = {"Bin/Kq.dll", "bin/kq.dll", "kq.dll", "KQ.DLL.tmp", "tmp", "x.tmp",
                                              "kq.dll"};
    const auto reasons = ReleaseRefusals(release, DefaultClientCodePage);
    // Reasons run parallel to the release, one per file in the same order. The loop below indexes
    // both, so a differing size has to end the test here.
    ASSERT_EQ(release.size(), reasons.size());
    const char* const expected[] = {"", "one file on Windows with Bin/Kq.dll", "", "downloads kq.dll", "", "",
                                    "one file on Windows with kq.dll"};
    for (size_t i = 0; i < release.size(); ++i)
        if (*expected[i] == '\0')
            EXPECT_EQ("", reasons[i]) << release[i];
        else
            EXPECT_NE(std::string::npos, reasons[i].find(expected[i])) << release[i] << ": " << reasons[i];
}

// Windows compares names with letter case folded in every script, not only ASCII: such a pair is one file on a
// client and is refused, and names that only look alike stay two.
TEST(ReleaseRulesTest, NamesThatAreOneFileOnWindowsBeyondAscii)
{
    const struct {
        const char* First;
        const char* Second;
        // Whether the pair is one file on Windows; when false, both names have to be accepted side
        // by side.
        bool OneFile;
    } cases[] = {
        {"\xCE\x91.dat", "\xCE\xB1.dat", true},                         // Greek capital and small alpha
        {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", true}, // σοφία, ΣΟΦΊΑ
        {"a\xCF\x82", "a\xCF\x83", true},                               // final and medial sigma fold alike
        {"\xD0\x96\xD1\x83\xD0\xBA.txt", "\xD0\xB6\xD1\x83\xD0\xBA.txt", true}, // Cyrillic Жук, жук
        {"\xEF\xBC\xA1.txt", "\xEF\xBD\x81.txt", true},                // fullwidth A and a
        {"\xE2\x84\xAA.txt", "k.txt", true},                            // the Kelvin sign folds to k
        {"\xC3\x80/x", "\xC3\xA0/X", true},                             // the folder's name too: À, à
        {"\xE1\xBA\x9E", "\xC3\x9F", true},                             // capital and small sharp s
        {"\xC3\x9F", "ss", false},                                       // simple folding: one letter for one
        {"\xC4\xB0.txt", "i.txt", false},                                // dotted capital I is a letter of its own
        {"\xE6\x95\xB0\xE6\x8D\xAE.pak", "\xE6\x95\xB8\xE6\x93\x9A.pak", false}, // 数据, 數據: two scripts, no case
    };
    for (const auto& c : cases) {
        // With 65001, UTF-8, no name is refused for its characters, so a reason on the second name
        // can only come from the comparison with the first.
        const auto reasons = ReleaseRefusals({c.First, c.Second}, 65001);
        EXPECT_EQ("", reasons[0]) << c.First;
        EXPECT_EQ(c.OneFile, reasons[1].find("one file on Windows with") != std::string::npos)
            << c.First << " / " << c.Second << ": " << reasons[1];
        // FoldedPath is compared directly as well, so that the folding and the refusal built on
        // names being equal cannot drift apart unnoticed.
        EXPECT_EQ(c.OneFile, FoldedPath(c.First) == FoldedPath(c.Second)) << c.First;
    }
}

// Runs the real tool against a temporary folder with a small release in it. Tests change the
// release, publish, and then judge the exit code, the messages and the files on disk; Before and
// State together show whether a run touched anything.
class PublishCommandTest : public testing::Test {
protected:
    // Besides the framework, the loop over mistakes calls this too, to rebuild the release after
    // each case has deleted it. It must therefore stay repeatable.
    void SetUp() override
    {
        Put(Release / "kq.dll", "client");
        Put(Release / "bin" / "a.dll", "library");
    }
    // Folders are created first because a stream does not create them. The temporary stream closes
    // at the end of its statement, so the content is on disk before the tool runs.
    static void Put(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with non-empty
    // content also proves that the file exists.
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Extra arguments follow the three positional ones, so the same parameter can carry options
    // such as --clean or a surplus fourth argument.
    CRun Publish(const std::string& baseUrl, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"publish", Release.u8string(), baseUrl, Out.u8string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Attempt(args);
    }
    // Runs the tool and keeps what the test's folder held just before.
    CRun Attempt(const std::vector<std::string>& args)
    {
        // The snapshot is taken after a test has prepared its folder and right before the tool
        // starts. Differences from State afterwards are thus the tool's doing and not the
        // preparation's.
        Before = State();
        return RunTool(args);
    }
    // Every file and folder under the test's folder, with its content.
    std::map<std::string, std::string> State() const
    {
        std::map<std::string, std::string> state;
        // The iterator does not descend into linked folders: a link to a folder is recorded as
        // "folder", and the files behind it appear under their real place. The map sorts by path,
        // so the order of iteration does not affect a comparison.
        for (const auto& entry : fs::recursive_directory_iterator(Dir.Path()))
            state[entry.path().u8string()] = entry.is_directory() ? "folder" : Read(entry.path());
        return state;
    }
    // The served paths of the answer's files, from their Url.
    std::vector<std::string> ListedUrls() const
    {
        CJsonDocument envelope, list;
        EXPECT_TRUE(envelope.Parse(Read(Out / "get" / "update" / "patch")));
        // ResultData is a string that itself contains JSON, so the list needs a second parse after
        // the envelope's.
        EXPECT_TRUE(list.Parse(envelope.GetString("/ResultData")));
        std::vector<std::string> urls;
        // The answer's order is kept, and callers compare whole vectors: a change in how the tool
        // orders files shows up as a failure.
        for (int i = 0; i < list.GetArraySize("/File"); ++i)
            urls.push_back(list.GetText("/File/" + std::to_string(i) + "/Url"));
        return urls;
    }
    // Everything beside the release, the output and the site folder the output links to: a staging folder, a
    // link or an earlier site left behind.
    std::set<std::string> Leftovers() const
    {
        std::error_code unlinked; // a system without links keeps the site in the output itself
        // A relative link target counts from the folder that holds the link, hence the parent path
        // in front; an absolute target replaces it in the join. When Out is no link, unlinked is
        // set and the loop ignores this path.
        const fs::path served = Out.parent_path() / fs::read_symlink(Out, unlinked);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir.Path()))
            if (entry.path() != Release && entry.path() != Out && (unlinked || entry.path() != served))
                names.insert(entry.path().filename().u8string());
        return names;
    }

    // Has to stay above Release and Out: members are initialised in the order of declaration, and
    // both paths are built from this one.
    CTempDir Dir;
    // State of the test's folder as of the latest Attempt; a direct call of RunTool leaves it
    // unchanged.
    std::map<std::string, std::string> Before;
    const fs::path Release = fs::u8path(Dir.Path()) / "release";
    // SetUp does not create this folder, so a test's first publish finds no earlier site and needs
    // no --clean.
    const fs::path Out = fs::u8path(Dir.Path()) / "site";
    // The path part decides where files land: with /files, kq.dll is served from files/kq.dll
    // below Out.
    const std::string Base = "http://127.0.0.1:7777/files";
};

// Each mistake ends with exit code 2, a reason the engineer can act on, and nothing published.
TEST_F(PublishCommandTest, MistakesAreRefusedBeforeAnythingIsPublished)
{
    struct Case {
        const char* Name;
        // Prepares the mistake and then runs the tool. The run under test has to go through
        // Publish or Attempt, because the loop compares the folder with the snapshot they take.
        std::function<CRun()> Step;
        const char* Reason;
    };
    const Case cases[] = {
        {"scheme only", [this]() { return Publish("http://"); }, "no host name"},
        {"no scheme", [this]() { return Publish("127.0.0.1/files"); }, "https:// or http://"},
        {"query", [this]() { return Publish(Base + "?token=1"); }, "query"},
        {"missing release",
         [this]() {
             fs::remove_all(Release);
             return Publish(Base);
         },
         "does not exist"},
        {"output inside the release",
         [this]() {
             return Attempt({"publish", Release.u8string(), Base, (Release / "site").u8string()});
         },
         "inside the release folder"},
        {"output holds other files",
         [this]() {
             // --clean is given on purpose: it permits replacing an earlier site, not deleting a
             // folder that holds someone's own files.
             Put(Out / "notes.txt", "mine");
             return Publish(Base, {"--clean"});
         },
         "not a site update-publish wrote"},
        {"output holds a site and more",
         [this]() {
             Put(Out / "get" / "update" / "patch", "{}");
             // The hand-written record lists only "get", so index.html counts as foreign although
             // the folder otherwise passes for an earlier site.
             Put(Out / ".update-publish", "get\n");
             Put(Out / "index.html", "the server's own page");
             return Publish(Base, {"--clean"});
         },
         "holds index.html, which update-publish did not write"},
        {"release inside an earlier site",
         [this]() {
             const fs::path inner = Out / "Release";
             // This first publish makes a genuine earlier site, using RunTool because it is only
             // preparation. The release then moves inside it, where replacing the site with
             // --clean would take the release along.
             EXPECT_EQ(0, RunTool({"publish", Release.u8string(), Base, Out.u8string()}).Code);
             fs::rename(Release, inner);
             return Attempt({"publish", inner.u8string(), Base, Out.u8string(), "--clean"});
         },
         "the release folder lies inside the output folder"},
        {"a release file where the answer goes",
         [this]() {
             // The base URL has no path here, so release files land at the top of the site. A file
             // named get/update then stands where the answer get/update/patch needs a folder.
             Put(Release / "get" / "update", "a file, not the answer's folder");
             return Publish("http://127.0.0.1:7777/");
         },
         "would be served where the check answer"},
        {"a release file where the gzipped answer goes",
         [this]() {
             Put(Release / "get" / "update" / "patch.gz", "served to the updater in the answer's place");
             return Publish("http://127.0.0.1:7777/");
         },
         "would be served where the check answer get/update/patch.gz"},
        {"a release file where a plain site keeps its patches",
         [this]() {
             // The capital P is the point of this case: the name has to be recognised as .patches/
             // regardless of letter case.
             Put(Release / ".Patches" / "x.dll", "served where patches lie on a server that ignores letter case");
             return Publish(Base);
         },
         "where the site keeps its patches (.patches/)"},
        {"a base URL that puts the objects where the answer goes",
         [this]() { return Publish("http://127.0.0.1:7777/get/update/patch", {"--layout", "content"}); },
         "the site's objects would lie where the check answer"},
        {"an earlier release folder that is not there",
         [this]() { return Publish(Base, {"--earlier", (Release.parent_path() / "gone").u8string()}); },
         "--earlier: the release folder"},
        {"keep on a plain site", [this]() { return Publish(Base, {"--keep", "2"}); }, "--keep goes with --layout content"},
        {"keep nothing", [this]() { return Publish(Base, {"--layout", "content", "--keep", "0"}); }, "from 1"},
        {"unknown layout", [this]() { return Publish(Base, {"--layout", "flat"}); }, "plain or content"},
        {"the updater's own record",
         [this]() {
             Put(Release / "update.kq", "{}");
             return Publish(Base);
         },
         "its own record"},
        {"output below a file",
         [this]() {
             Put(Release.parent_path() / "plain", "file");
             return Attempt({"publish", Release.u8string(), Base, (Release.parent_path() / "plain" / "site").u8string()});
         },
         "a file, not a folder"},
        {"name the code page cannot write",
         [this]() {
             // u8path reads the bytes as UTF-8; a plain path made from them would be taken in the
             // local code page on Windows and name another file.
             Put(Release / fs::u8path("\xED\x95\x9C.txt"), "korean");
             return Publish(Base);
         },
         "code page 936"},
        {"a download file of another",
         [this]() {
             // The release made by SetUp already contains kq.dll, and it is that file which makes
             // this name a clash.
             Put(Release / "kq.dll.tmp", "half");
             return Publish(Base);
         },
         "downloads kq.dll"},
        {"deferred file not in the release",
         [this]() { return Publish(Base, {"--deferred", "gone.dll"}); },
         "not a file of the release"},
        {"release without key", [this]() { return Publish(Base, {"--release", "3"}); },
         "go together"},
        {"unknown option", [this]() { return Publish(Base, {"--force"}); }, "unknown option"},
        {"an empty release",
         [this]() {
             fs::remove_all(Release);
             // A folder alone does not count as content: with nothing but an empty one, the
             // release still holds no files.
             fs::create_directories(Release / "empty folder");
             return Publish(Base);
         },
         "holds no files"},
        {"every file left out",
         [this]() {
             // --skip-refused turns refusals into omissions, but when the only file is omitted
             // nothing remains to publish, and that is an error again.
             fs::remove_all(Release);
             Put(Release / fs::u8path("\xED\x95\x9C.txt"), "a name code page 936 cannot write");
             return Publish(Base, {"--skip-refused"});
         },
         "every file of the release was left out"},
        {"four arguments", [this]() { return Publish(Base, {"extra"}); }, "was given 4: extra is one too many"},
        {"check with three arguments",
         [this]() { return Attempt({"check", (Out / "get" / "update" / "patch").u8string(), Release.u8string(), "x"}); },
         "check takes an answer file or URL and a release folder, but was given 3"},
    };
    for (const Case& c : cases) {
        // Each round deletes the release at its end, so it is rebuilt here. In the first round
        // this merely rewrites what the framework's own call has made.
        SetUp();
        const CRun run = c.Step();
        EXPECT_EQ(2, run.Code) << c.Name;
        EXPECT_NE(std::string::npos, run.Err.find(c.Reason)) << c.Name << ": " << run.Err;
        EXPECT_TRUE(Before == State()) << c.Name << ": a refused publish changes nothing";
        // The overloads with an error code do not throw, which matters because many steps never
        // create the output or the file named plain.
        std::error_code ignored;
        fs::remove_all(Out, ignored);
        fs::remove_all(Release, ignored);
        fs::remove(Release.parent_path() / "plain", ignored);
    }
}

// Follows one blank through the whole publish: encoded in the message and in the listed addresses,
// decoded in the folder on disk.
TEST_F(PublishCommandTest, RawBlanksInTheBaseUrlAreEncodedForClientsAndDecodedForTheSite)
{
    const CRun run = Publish("http://127.0.0.1:7777/data files/");
    ASSERT_EQ(0, run.Code) << run.Err;
    // The summary goes to the error stream even on success, and the exact comparison also rules
    // out any warning beside it.
    EXPECT_EQ("published 2 files to " + Out.u8string() + " for http://127.0.0.1:7777/data%20files\n", run.Err);
    EXPECT_EQ((std::vector<std::string>{"http://127.0.0.1:7777/data%20files/bin/a.dll",
                                        "http://127.0.0.1:7777/data%20files/kq.dll"}),
              ListedUrls());
    EXPECT_EQ("client", Read(Out / "data files" / "kq.dll"));
}

// An earlier site is replaced only when asked, and then whole: a file that left the release leaves the site.
TEST_F(PublishCommandTest, AnEarlierSiteIsReplacedWholeOnlyWithClean)
{
    ASSERT_EQ(0, Publish(Base).Code);
    const std::string first = Read(Out / "get" / "update" / "patch");
    // One file goes and another changes, so the later checks can tell a replaced site from one
    // that was merely added to.
    fs::remove(Release / "bin" / "a.dll");
    Put(Release / "kq.dll", "client 2");

    const CRun again = Publish(Base);
    EXPECT_EQ(2, again.Code);
    EXPECT_NE(std::string::npos, again.Err.find("add --clean")) << again.Err;
    // The refused attempt must not have rewritten the answer for the changed release.
    EXPECT_EQ(first, Read(Out / "get" / "update" / "patch"));

    const CRun clean = Publish(Base, {"--clean"});
    ASSERT_EQ(0, clean.Code) << clean.Err;
    EXPECT_EQ(std::vector<std::string>{Base + "/kq.dll"}, ListedUrls());
    EXPECT_EQ("client 2", Read(Out / "files" / "kq.dll"));
    // The folder is gone as well as its only file: the new site is built from the release and not
    // copied over the old one.
    EXPECT_FALSE(fs::exists(Out / "files" / "bin"));
    EXPECT_TRUE(Leftovers().empty());
}

// A server with precompressed files hands the updater patch.gz, not patch: check names one that is not the
// answer gzipped (left from another publish, or cut short in the upload).
TEST_F(PublishCommandTest, CheckNamesAPatchGzThatIsNotTheAnswer)
{
    ASSERT_EQ(0, Publish(Base).Code);
    const fs::path patch = Out / "get" / "update" / "patch", gzipped = Out / "get" / "update" / "patch.gz";
    // Checks the untouched site first, so that the failures below can only come from the replaced
    // patch.gz.
    CRun run = RunTool({"check", patch.u8string(), Release.u8string()});
    EXPECT_EQ(0, run.Code) << run.Out << run.Err;
    // Well-formed gzip around a well-formed answer with no files: only a comparison with patch
    // itself can expose it.
    const std::string other = GzipText(R"({"BaseRequest":{"success":1},"ResultData":{"File":[]}})");
    const std::pair<std::string, const char*> cases[] = {
        {other, "holds another answer than"},
        {Read(gzipped).substr(0, 20), "is not one whole gzip file"},
    };
    // The second case keeps 20 bytes: enough for gzip's fixed 10-byte header, but the data and its
    // closing checksum are cut off, so the file starts correctly and does not finish.
    for (const auto& c : cases) {
        Put(gzipped, c.first);
        run = RunTool({"check", patch.u8string(), Release.u8string()});
        // A site that check finds wrong gives 1, whereas a command line that is refused gives 2;
        // scripts can tell the two apart.
        EXPECT_EQ(1, run.Code) << run.Out << run.Err;
        // Position 0 requires the finding to open the output, beginning with the path of the file
        // at fault.
        EXPECT_EQ(0u, run.Out.find(gzipped.u8string() + " " + c.second)) << run.Out;
    }
}

// The same kind of file that stops a plain publish is left out here with a warning, and the exit
// code stays 0. The omission has to hold in three places: the message, the list clients read and
// the copied files.
TEST_F(PublishCommandTest, SkipRefusedLeavesOutWhatClientsCouldNotInstall)
{
    Put(Release / "kq.dll.tmp", "half");
    const CRun run = Publish(Base, {"--skip-refused"});
    ASSERT_EQ(0, run.Code) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find("warning: left out kq.dll.tmp: ")) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find("published 2 files")) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find("(1 left out)")) << run.Err;
    EXPECT_EQ((std::vector<std::string>{Base + "/bin/a.dll", Base + "/kq.dll"}), ListedUrls());
    EXPECT_FALSE(fs::exists(Out / "files" / "kq.dll.tmp"));
}

// A publish that fails half-way (here a release file gone between listing and copying) leaves the earlier site
// exactly as it was, and nothing beside it.
TEST_F(PublishCommandTest, AFailedPublishLeavesTheEarlierSiteAsItWas)
{
    ASSERT_EQ(0, Publish(Base).Code);
    const std::string answer = Read(Out / "get" / "update" / "patch");
    {
        // Staging is driven directly, since a file vanishing between listing and copying cannot be
        // timed through the command. The inner block matters: the object's end, without a
        // completed publish, is what clears the staging folder before the checks below.
        CSiteStaging staging(Out.u8string());
        std::string error;
        ASSERT_TRUE(staging.Begin(&error)) << error;
        // kq.dll exists and comes first, so the failure strikes with part of the new site already
        // copied.
        EXPECT_FALSE(staging.CopyFiles(Release.u8string(), {{"kq.dll", ""}, {"vanished.dll", ""}}, "files", &error));
        EXPECT_NE(std::string::npos, error.find("cannot copy vanished.dll")) << error;
        EXPECT_NE(std::string::npos, error.find("does not exist")) << error;
        EXPECT_EQ(1u, Leftovers().size()) << "the staging folder, while the publish runs";
    }
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(answer, Read(Out / "get" / "update" / "patch"));
    // Files are compared as well as the answer, because an intact answer over missing files would
    // still break clients.
    EXPECT_EQ("library", Read(Out / "files" / "bin" / "a.dll"));
}

TEST(PublishHelpTest, EveryCommandHasHelpAndTheToolAVersion)
{
    // The version row joins string literals, so UPDATER_VERSION has to be defined as a quoted
    // string; the newline after it makes sure nothing follows the number.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--help"}, "update-publish keygen"},
        {{"publish", "--help"}, "--skip-refused"},
        {{"check", "-h"}, "--served-files"},
        {{"keygen", "--help"}, "Ed25519"},
        {{"--version"}, "update-publish " UPDATER_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const CRun run = RunTool(c.first);
        EXPECT_EQ(0, run.Code) << c.first[0];
        EXPECT_NE(std::string::npos, run.Out.find(c.second)) << run.Out;
        // Requested help is a result and belongs on standard output, leaving the error stream
        // empty.
        EXPECT_EQ("", run.Err);
    }
    // A missing command and a misspelt one count as mistakes with exit code 2, unlike help that
    // was asked for.
    EXPECT_EQ(2, RunTool({}).Code);
    EXPECT_EQ(2, RunTool({"publsh"}).Code);
}

} // namespace
