// The real update.exe against nginx serving sites that update-publish's own publish command laid out over earlier
// releases: changed files fetched as patches from the version on disk, the whole file whenever a patch fails,
// files that left the release removed, a signed list and a content-addressed site. tools/serve-site.sh runs
// these tests while nginx serves <test folder>/nginx/site and logs each request in nginx-access.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "e2e/published_site.h"
#include "platform/module_path.h"
#include "publisher/publish_command.h"
#include "support/file_bytes.h"
#include "support/file_digest.h"
#include "support/json_document.h"

namespace {

namespace fs = std::filesystem;

const std::string WholeInstead = ": the whole file is downloaded instead";

std::string Overwritten(std::string bytes, size_t at, const std::string& with)
{
    return bytes.replace(at, with.size(), with);
}

std::string Md5(const std::string& bytes)
{
    return Md5Hex(bytes, false);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One file of the plain site's run: the player's version, the one the replaced site had, the release's, and
// whether the patch from the player's version fails on the way and why.
struct CFileCase {
    const char* Path;
    std::string Player, Site, New;
    bool Patched;         // the list has a patch from the player's version
    const char* Fallback; // why the whole file comes after the patch; null when the patch installs it
};

// The publisher's maker, except that the named file's patch rebuilds a slightly different file than the
// release's: it applies, and the result has another digest than the list's.
FDeltaMaker TowardAnother(const std::string& name, const std::string& scratch)
{
    return [name, scratch](const std::string& earlier, const std::string& made, const std::string& patch,
                           const DeltaProgress& progress, std::string* error) {
        if (fs::u8path(made).filename().u8string() != name)
            return MakeDelta(earlier, made, patch, progress, error);
        PutBytes(fs::u8path(scratch), Overwritten(ReadBytes(fs::u8path(made)), 100, "another build"));
        return MakeDelta(earlier, scratch, patch, progress, error);
    };
}

class DeltaUpdateTest : public PublishedSiteTest {
protected:
    void SetUp() override
    {
        PublishedSiteTest::SetUp();
        std::error_code none;
        const uintmax_t served = fs::file_size(AccessLog(), none);
        ServedBefore = none ? 0 : static_cast<size_t>(served);
    }
    // The served list's record of a path, signed or not, as a document.
    static void ReadRecord(const std::string& relative, CJsonDocument* record)
    {
        CJsonDocument envelope, list;
        EXPECT_TRUE(envelope.Parse(ReadBytes(Site() / "get" / "update" / "patch")));
        EXPECT_TRUE(list.Parse(envelope.GetString("/ResultData")));
        for (int i = 0; i < list.GetArraySize("/File"); ++i)
            if (list.GetText("/File/" + std::to_string(i) + "/Path") == ListPath(relative)) {
                EXPECT_TRUE(record->Parse(list.GetString("/File/" + std::to_string(i))));
                return;
            }
        ADD_FAILURE() << relative << " is not listed";
    }
    static std::string FileUrl(const std::string& relative)
    {
        CJsonDocument record;
        ReadRecord(relative, &record);
        return record.GetText("/Url");
    }
    // The Url of the path's patch from the version with that digest, or "" when the list has none.
    static std::string PatchUrl(const std::string& relative, const std::string& from)
    {
        CJsonDocument record;
        ReadRecord(relative, &record);
        for (int i = 0; i < record.GetArraySize("/Patches"); ++i)
            if (record.GetText("/Patches/" + std::to_string(i) + "/From") == from)
                return record.GetText("/Patches/" + std::to_string(i) + "/Url");
        return std::string();
    }
    static fs::path Served(const std::string& url) { return Site() / fs::u8path(url.substr(SiteServer.size() + 1)); }
    // Whether nginx was asked for the address since the test began.
    bool Requested(const std::string& url) const
    {
        const std::string requests = ReadBytes(AccessLog());
        return requests.find(" " + url.substr(SiteServer.size()) + " ", std::min(ServedBefore, requests.size())) !=
               std::string::npos;
    }
    // Runs the updater through the update of that many files; returns what it added to update.log.
    std::string RunUpdate(int queued)
    {
        const size_t logged = ReadBytes(ClientFile("update.log")).size();
        CProcess updater(Updater(), Dir.Path());
        const std::wstring count = std::to_wstring(queued);
        std::wstring last;
        RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\" + count + L")", &last);
        EXPECT_EQ(L"文件更新完毕(" + count + L"\\" + count + L")", last);
        EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
        fs::remove(ClientFile("kq_started.txt"));
        const std::string log = ReadBytes(ClientFile("update.log"));
        return log.size() >= logged ? log.substr(logged) : log;
    }
    // The log says the file came as its patch from the version on disk, which took at most half its bytes, and
    // nginx was never asked for the whole file.
    void ExpectPatched(const std::string& log, const std::string& relative, const std::string& from,
                       const std::string& patchUrl, size_t fileSize) const
    {
        EXPECT_EQ(", patched from its version " + from + ": queued for download",
                  LineAfter(log, "file \"" + LogPath(relative) + "\": outdated"));
        const std::string line = LineAfter(log, "patch \"" + patchUrl + "\" of \"" + LogPath(relative) + "\": ");
        EXPECT_TRUE(EndsWith(line, " bytes, applied, digest matches: installed")) << relative << ": " << line;
        EXPECT_LE(std::atoll(line.c_str()) * 2, static_cast<long long>(fileSize)) << line;
        EXPECT_FALSE(Requested(FileUrl(relative))) << relative << " was downloaded whole";
    }
    // The log says the file came whole: listed without a patch from the player's version, or after its patch
    // failed for the case's reason.
    void ExpectWhole(const std::string& log, const CFileCase& file, const std::string& patchUrl) const
    {
        const std::string quoted = "\"" + LogPath(file.Path) + "\"";
        EXPECT_EQ(file.Patched ? ", patched from its version " + Md5(file.Player) + ": queued for download"
                               : ": queued for download",
                  LineAfter(log, "file " + quoted + ": outdated"));
        if (file.Fallback) {
            EXPECT_TRUE(EndsWith(LineAfter(log, "patch \"" + patchUrl + "\" of " + quoted + ": "),
                                 " bytes: " + std::string(file.Fallback) + WholeInstead))
                << log;
        }
        EXPECT_EQ("result 0, " + std::to_string(file.New.size()) + " bytes, digest matches: installed",
                  LineAfter(log, "download \"" + FileUrl(file.Path) + "\": "));
        EXPECT_TRUE(Requested(FileUrl(file.Path)));
    }

    size_t ServedBefore = 0; // the access log's length when the test began
};

// One run over a site published on top of the players' release (and with an older one given by --earlier):
// a big file and a program arrive as patches, one from the older release's version; a file the player edited,
// a patch damaged on the server and one that rebuilds another file each arrive whole; a file that left the
// release goes when it is the release's, and stays when the player changed it.
TEST_F(DeltaUpdateTest, PatchesFallBacksAndRemovedFilesInOneRun)
{
    CRuntimeRegistration runtime;
    const std::string big = Noise(4 << 20, 1);
    const std::string bigOlder = Overwritten(big, 3 << 20, Noise(64 << 10, 2));
    const std::string bigSite = Overwritten(big, 1 << 20, Noise(64 << 10, 3));
    std::string bigNew = Overwritten(Overwritten(big, 512 << 10, Noise(64 << 10, 4)), 2560 << 10, Noise(64 << 10, 5));
    bigNew.insert(2 << 20, Noise(64 << 10, 6));
    const std::string program = ReadBytes(ClientFile("kq.exe"));
    const std::string newProgram = Overwritten(program, program.size() / 3, "a rebuilt function") + "a new resource";
    const std::string mod = Noise(64 << 10, 7), damaged = Noise(64 << 10, 8), wrong = Noise(64 << 10, 9);
    const CFileCase cases[] = {
        {"data/big.pak", bigOlder, bigSite, bigNew, true, nullptr},
        {"game.exe", program, program, newProgram, true, nullptr},
        {"mod.dat", Overwritten(mod, 5000, "the player's edit"), mod, Overwritten(mod, 900, "release 2"), false,
         nullptr},
        {"damaged.dll", damaged, damaged, Overwritten(damaged, 900, "release 2"), true,
         "its digest differs from the list's"},
        {"wrong.dll", wrong, wrong, Overwritten(wrong, 900, "release 2"), true,
         "the file it rebuilt has another digest than the list's"},
    };
    std::map<std::string, std::string> site = {{"old.dll", "a library the release dropped"},
                                               {"plugin.dll", "a plugin the release dropped"}};
    std::map<std::string, std::string> release;
    for (const CFileCase& file : cases) {
        site[file.Path] = file.Site;
        release[file.Path] = file.New;
        PutBytes(ClientFile(file.Path), file.Player);
    }
    PutBytes(ClientFile("old.dll"), site["old.dll"]);
    PutBytes(ClientFile("plugin.dll"), "a plugin the player patched");
    ASSERT_TRUE(Publish(Release("r1", site), {}));
    ASSERT_TRUE(Publish(Release("r2", release), {"--earlier", Release("r0", {{"data/big.pak", bigOlder}}).u8string()},
                        TowardAnother("wrong.dll", Releases.File("another.dll"))));
    const fs::path damagedPatch = Served(PatchUrl("damaged.dll", Md5(damaged)));
    std::string bytes = ReadBytes(damagedPatch);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x20;
    PutBytes(damagedPatch, bytes);

    const std::string log = RunUpdate(5);
    for (const CFileCase& file : cases) {
        SCOPED_TRACE(file.Path);
        EXPECT_TRUE(ReadBytes(ClientFile(file.Path)) == file.New);
        for (const char* leftover : {".tmp", ".tmp.patch", ".tmp.resume", ".tmp.patch.resume"})
            EXPECT_FALSE(fs::exists(ClientFile(file.Path + std::string(leftover)))) << leftover;
        const std::string patchUrl = PatchUrl(file.Path, Md5(file.Player));
        ASSERT_EQ(file.Patched, !patchUrl.empty());
        if (file.Patched && !file.Fallback)
            ExpectPatched(log, file.Path, Md5(file.Player), patchUrl, file.New.size());
        else
            ExpectWhole(log, file, patchUrl);
    }
    EXPECT_EQ(", removed", LineAfter(log, "file \"old.dll\": left the release"));
    EXPECT_FALSE(fs::exists(ClientFile("old.dll")));
    EXPECT_EQ(", kept: its content is no release's (made or changed here)",
              LineAfter(log, "file \"plugin.dll\": left the release"));
    EXPECT_EQ("a plugin the player patched", ReadBytes(ClientFile("plugin.dll")));
}

// A patched update from a content-addressed site published over another, whose unchanged files keep their
// addresses and whose earlier objects stay, and from a list signed with this tree's key for the keyed twin,
// which takes nothing else.
TEST_F(DeltaUpdateTest, ContentSiteAndSignedListUpdateByPatch)
{
    CRuntimeRegistration runtime;
    const std::string data = Noise(1 << 20, 11);
    const std::string newData = Overwritten(data, 300 << 10, Noise(16 << 10, 12));
    const std::string same = "a library both releases have";
    const fs::path r1 = Release("r1", {{"data.pak", data}, {"same.dll", same}});
    const fs::path r2 = Release("r2", {{"data.pak", newData}, {"same.dll", same}});
    const std::string key = ExeDirectory() + "\\signing\\private.hex";
    const struct {
        const char* Name;
        bool Content, Signed;
    } sites[] = {{"content layout", true, false}, {"signed list", false, true}};
    for (const auto& kind : sites) {
        SCOPED_TRACE(kind.Name);
        fs::remove(Updater());
        fs::copy_file(kind.Signed ? ExeDirectory() + "\\update_signed.exe" : BuiltUpdater(), Updater());
        PutBytes(ClientFile("data.pak"), data);
        PutBytes(ClientFile("same.dll"), same);
        fs::remove_all(Site());
        const auto options = [&](int release) {
            std::vector<std::string> chosen;
            if (kind.Content)
                chosen = {"--layout", "content"};
            if (kind.Signed)
                chosen = {"--key", key, "--release", std::to_string(release)};
            return chosen;
        };
        ASSERT_TRUE(Publish(r1, options(1)));
        const std::string earlierUrl = FileUrl("data.pak"), sameUrl = FileUrl("same.dll");
        ASSERT_TRUE(Publish(r2, options(2)));
        const std::string patchUrl = PatchUrl("data.pak", Md5(data));
        ASSERT_FALSE(patchUrl.empty());
        EXPECT_EQ(sameUrl, FileUrl("same.dll"));
        if (kind.Content) {
            EXPECT_TRUE(fs::is_directory(Site() / "files" / "objects"));
            for (const std::string& url : {sameUrl, patchUrl, FileUrl("data.pak")})
                EXPECT_EQ(0u, url.find(SiteFilesUrl + "/objects/")) << url;
            EXPECT_TRUE(ReadBytes(Served(earlierUrl)) == data) << "the earlier release's object stays";
        }

        const std::string log = RunUpdate(1);
        EXPECT_TRUE(ReadBytes(ClientFile("data.pak")) == newData);
        EXPECT_EQ(same, ReadBytes(ClientFile("same.dll")));
        ExpectPatched(log, "data.pak", Md5(data), patchUrl, newData.size());
        EXPECT_NE(std::string::npos, log.find("file list: 1 current file")) << log;
        if (kind.Signed) {
            EXPECT_EQ("2", ReadFileText(Dir.File("update.release")));
        }
    }
}

} // namespace
