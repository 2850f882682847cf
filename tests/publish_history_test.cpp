// update-publish over earlier releases: patches made from each earlier version and carried along, files that
// left the release listed, and the content-addressed site that keeps its objects until --keep lets them go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "check/signed_list.h"
#include "download/delta_apply.h"
#include "publisher/publish_command.h"
#include "support/file_bytes.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/publisher_run.h"
#include "support/signature.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string Base = "http://127.0.0.1:7777/files";

// The client's 64 KiB in versions that differ in a few bytes.
std::string Client(int version)
{
    std::string bytes = Noise(64 * 1024, 7);
    bytes.replace(1000, 8, "version" + std::to_string(version % 10));
    return bytes;
}

std::string Sha256Hex(const std::string& bytes)
{
    std::string hex;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex;
}

class PublishHistoryTest : public testing::Test {
protected:
    // A release folder of its own name, holding these files.
    fs::path Release(const std::string& name, const std::map<std::string, std::string>& files) const
    {
        const fs::path folder = fs::u8path(Dir.Path()) / name;
        fs::remove_all(folder);
        for (const auto& file : files)
            Put(folder / fs::u8path(file.first), file.second);
        return folder;
    }
    static void Put(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    CRun Publish(const fs::path& release, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"publish", release.u8string(), Base, Out.u8string(), "--clean"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    // The published file list, from a signed answer or not.
    std::string ListText() const
    {
        CJsonDocument envelope;
        EXPECT_TRUE(envelope.Parse(Read(Out / "get" / "update" / "patch")));
        return envelope.GetString("/ResultData");
    }
    // The record of a path in the published list, as a document of its own.
    std::string Record(const std::string& path) const
    {
        CJsonDocument list;
        EXPECT_TRUE(list.Parse(ListText()));
        for (int i = 0; i < list.GetArraySize("/File"); ++i)
            if (list.GetText("/File/" + std::to_string(i) + "/Path") == path)
                return list.GetString("/File/" + std::to_string(i));
        ADD_FAILURE() << path << " is not listed";
        return "{}";
    }
    std::string Field(const std::string& path, const std::string& member) const
    {
        CJsonDocument record;
        EXPECT_TRUE(record.Parse(Record(path)));
        return record.GetText(member);
    }
    // The site file an address names: the output is the web root.
    fs::path Served(const std::string& url) const
    {
        EXPECT_EQ(0u, url.find("http://127.0.0.1:7777/")) << url;
        return Out / fs::u8path(url.substr(std::string("http://127.0.0.1:7777/").size()));
    }
    // The Removed member as path -> digests.
    std::map<std::string, std::set<std::string>> Removed() const
    {
        CJsonDocument list;
        EXPECT_TRUE(list.Parse(ListText()));
        std::map<std::string, std::set<std::string>> removed;
        for (int i = 0; i < list.GetArraySize("/Removed"); ++i) {
            const std::string at = "/Removed/" + std::to_string(i);
            auto& digests = removed[list.GetText(at + "/Path")];
            for (int k = 0; k < list.GetArraySize(at + "/MD5"); ++k)
                digests.insert(list.GetText(at + "/MD5/" + std::to_string(k)));
        }
        return removed;
    }
    // Every object of the content site below its folder.
    std::set<std::string> Objects() const
    {
        std::set<std::string> objects;
        if (fs::exists(Out / "files" / "objects"))
            for (const auto& entry : fs::recursive_directory_iterator(Out / "files" / "objects"))
                if (entry.is_regular_file())
                    objects.insert(entry.path().filename().u8string());
        return objects;
    }

    CTempDir Dir;
    const fs::path Out = fs::u8path(Dir.Path()) / "site";
};

std::string Md5(const std::string& bytes)
{
    return Md5Hex(bytes, false);
}

// A changed file gets a patch from the replaced site's version and one from an --earlier folder's, in that
// order, each rebuilding the new file as the updater applies it; unchanged, it keeps them without making them again.
TEST_F(PublishHistoryTest, PatchesAreMadeFromEachEarlierVersionAndCarriedAlong)
{
    ASSERT_EQ(0, Publish(Release("r1", {{"kq.dll", Client(1)}})).Code);
    const fs::path older = Release("r0", {{"KQ.dll", Client(0)}}); // Windows takes it for kq.dll
    const fs::path r2 = Release("r2", {{"kq.dll", Client(2)}});
    const fs::path kept = fs::u8path(Dir.Path()) / "kept";
    for (const char* step : {"made", "carried"}) {
        const CRun run = std::string(step) == "made" ? Publish(r2, {"--earlier", older.u8string()}) : Publish(r2);
        ASSERT_EQ(0, run.Code) << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find(std::string(step) == "made" ? "patches: 2 made, 2 kept, 0 carried"
                                                                              : "patches: 0 made, 0 kept, 2 carried"))
            << run.Err;
        CJsonDocument record;
        ASSERT_TRUE(record.Parse(Record("kq.dll")));
        ASSERT_EQ(2, record.GetArraySize("/Patches")) << step;
        const std::pair<int, std::string> earlier[] = {{0, Client(1)}, {1, Client(0)}};
        for (const auto& from : earlier) {
            const std::string at = "/Patches/" + std::to_string(from.first) + "/";
            EXPECT_EQ(Md5(from.second), record.GetText(at + "From")) << step;
            const std::string url = record.GetText(at + "Url");
            EXPECT_EQ(Base + "/.patches/" + Md5(from.second) + "-" + Md5(Client(2)), url);
            const std::string patch = Read(Served(url));
            EXPECT_EQ(Md5(patch), record.GetText(at + "MD5"));
            EXPECT_EQ(Sha256Hex(patch), record.GetText(at + "SHA256")) << step;
            EXPECT_EQ(patch.size(), static_cast<size_t>(record.GetCount(at + "Size")));
            EXPECT_LE(patch.size(), Client(2).size() / 2);
            Put(kept / "earlier", from.second);
            Put(kept / "patch", patch);
            std::string why;
            ASSERT_TRUE(ApplyDelta((kept / "earlier").string(), (kept / "patch").string(), (kept / "new").string(),
                                   -1, [] { return true; }, &why))
                << why;
            EXPECT_EQ(Client(2), Read(kept / "new")) << step << " from " << from.first;
        }
    }
}

// A patch is listed only when at most half its file; a pair the maker cannot patch, or a site copy that is no
// longer what its answer lists, is named and passed over.
TEST_F(PublishHistoryTest, PatchesThatDoNotPayAreLeftOut)
{
    ASSERT_EQ(0, Publish(Release("r1", {{"data.pak", Noise(64 * 1024, 1)}, {"kq.dll", Client(1)}})).Code);
    const fs::path r2 = Release("r2", {{"data.pak", Noise(64 * 1024, 2)}, {"kq.dll", Client(2)}});
    CRun run = Publish(r2);
    ASSERT_EQ(0, run.Code) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find("patches: 2 made, 1 kept")) << run.Err;
    EXPECT_EQ(std::string::npos, Record("data.pak").find("Patches")) << "new content: its patch is the whole file";
    EXPECT_NE(std::string::npos, Record("kq.dll").find("Patches"));

    const fs::path r1 = Release("r1", {{"kq.dll", Client(1)}});
    const std::vector<std::string> args = {r2.u8string(), Base, Out.u8string(), "--clean"};
    const struct {
        const char* Name;
        FDeltaMaker Maker;
        std::function<void()> Damage;
        const char* Warning;
    } cases[] = {
        {"the maker fails",
         [](const std::string&, const std::string&, const std::string&, const DeltaProgress&, std::string* error) {
             *error = "the disk is full";
             return false;
         },
         [] {}, "the disk is full"},
        {"the site's copy changed", MakeDelta, [this] { Put(Out / "files" / "kq.dll", Client(3)); },
         "is not the version it lists"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, Publish(r1).Code);
        c.Damage();
        std::ostringstream out, err;
        ASSERT_EQ(0, PublishCommandWith(args, CConsole{out, err, false}, c.Maker)) << err.str();
        EXPECT_NE(std::string::npos, err.str().find("warning: no patch for kq.dll from " + Md5(Client(1)) + ": "))
            << c.Name << ": " << err.str();
        EXPECT_NE(std::string::npos, err.str().find(c.Warning)) << c.Name << ": " << err.str();
        EXPECT_EQ(std::string::npos, Record("kq.dll").find("Patches")) << c.Name;
        EXPECT_FALSE(fs::exists(Out / "files" / ".patches")) << c.Name;
    }
}

// Paths that left the release are listed with every digest they had, from the replaced site and --earlier folders
// alike; the list carries them along until a path comes back.
TEST_F(PublishHistoryTest, RemovedPathsAreListedUntilTheyComeBack)
{
    ASSERT_EQ(0, Publish(Release("r1", {{"kq.dll", "1"}, {"bin/old.dll", "old 1"}})).Code);
    const fs::path older = Release("r0", {{"BIN/Old.dll", "old 0"}, {"gone.txt", "gone"}, {"update.kq", "{}"}});
    const fs::path r2 = Release("r2", {{"kq.dll", "2"}});
    const std::map<std::string, std::set<std::string>> both = {
        {"bin\\old.dll", {Md5("old 1"), Md5("old 0")}}, {"gone.txt", {Md5("gone")}}};
    const struct {
        const char* Name;
        fs::path Release;
        std::vector<std::string> Extra;
        std::map<std::string, std::set<std::string>> Removed;
    } steps[] = {
        {"from both sources", r2, {"--earlier", older.u8string()}, both},
        {"carried along", r2, {}, both},
        {"back in the release", Release("r3", {{"kq.dll", "3"}, {"Bin/OLD.dll", "old 3"}}), {},
         {{"gone.txt", {Md5("gone")}}}},
    };
    for (const auto& step : steps) {
        const CRun run = Publish(step.Release, step.Extra);
        ASSERT_EQ(0, run.Code) << step.Name << ": " << run.Err;
        EXPECT_EQ(step.Removed, Removed()) << step.Name << " (the updater's own record is never listed)";
    }
}

// The same content is served at the same address across publishes; a publish adds only new objects, and --keep 1
// lets go of what only older publishes named. Plain and content sites replace each other.
TEST_F(PublishHistoryTest, AContentSiteKeepsItsObjectsUntilKeepLetsThemGo)
{
    ASSERT_EQ(0, Publish(Release("r1", {{"kq.dll", Client(1)}, {"a.dll", "library"}})).Code);
    const fs::path r2 = Release("r2", {{"kq.dll", Client(2)}, {"a.dll", "library"}});
    ASSERT_EQ(0, Publish(r2, {"--layout", "content"}).Code);
    const std::string libraryUrl = Base + "/objects/" + Sha256Hex("library").substr(0, 2) + "/" + Sha256Hex("library");
    EXPECT_EQ(libraryUrl, Field("a.dll", "/Url"));
    const std::string kqRecord = Record("kq.dll");
    CJsonDocument kq;
    ASSERT_TRUE(kq.Parse(kqRecord));
    EXPECT_EQ(Client(2), Read(Served(kq.GetText("/Url"))));
    const std::string patchUrl = kq.GetText("/Patches/0/Url");
    EXPECT_EQ(kq.GetText("/Patches/0/MD5"), Md5(Read(Served(patchUrl))));
    EXPECT_EQ(Sha256Hex(Read(Served(patchUrl))), patchUrl.substr(patchUrl.size() - 64)) << "patches are objects too";
    const std::set<std::string> second = Objects();
    EXPECT_EQ((std::set<std::string>{Sha256Hex("library"), Sha256Hex(Client(2)), Sha256Hex(Read(Served(patchUrl)))}),
              second);

    const fs::path r3 = Release("r3", {{"kq.dll", Client(3)}, {"a.dll", "library"}});
    ASSERT_EQ(0, Publish(r3, {"--layout", "content"}).Code);
    const std::set<std::string> third = Objects();
    EXPECT_EQ(second.size() + 2, third.size()) << "the new kq.dll and its patch from the second's";
    EXPECT_TRUE(std::includes(third.begin(), third.end(), second.begin(), second.end()));
    EXPECT_EQ(libraryUrl, Field("a.dll", "/Url")) << "unchanged, at the same address";

    const CRun pruned = Publish(r3, {"--layout", "content", "--keep", "1"});
    ASSERT_EQ(0, pruned.Code) << pruned.Err;
    CJsonDocument last;
    ASSERT_TRUE(last.Parse(Record("kq.dll")));
    const std::string lastPatch = last.GetText("/Patches/0/Url");
    EXPECT_EQ((std::set<std::string>{Sha256Hex("library"), Sha256Hex(Client(3)), lastPatch.substr(lastPatch.size() - 64)}),
              Objects());

    ASSERT_EQ(0, Publish(r3).Code) << "plain again";
    EXPECT_TRUE(Objects().empty());
    EXPECT_FALSE(fs::exists(Out / "releases"));
    EXPECT_EQ(Client(3), Read(Out / "files" / "kq.dll"));
    EXPECT_NE(std::string::npos, Record("kq.dll").find("/.patches/")) << "the patch carried along from the objects";
}

// Pruning acts only on objects below the site: a history line that leads out of it is never followed.
TEST_F(PublishHistoryTest, KeepRemovesNothingOutsideTheSite)
{
    ASSERT_EQ(0, Publish(Release("r1", {{"a.dll", "library"}}), {"--layout", "content"}).Code);
    const std::string sha = Sha256Hex("victim"), object = "objects/" + sha.substr(0, 2) + "/" + sha;
    const fs::path victim = fs::u8path(Dir.Path()) / "elsewhere" / fs::u8path(object);
    Put(victim, "victim");
    std::ofstream(Out / "releases" / "1.objects", std::ios::app)
        << "../elsewhere/" << object << "\n" << victim.u8string() << "\n";
    ASSERT_EQ(0, Publish(Release("r2", {{"a.dll", "library 2"}}), {"--layout", "content", "--keep", "1"}).Code);
    EXPECT_EQ("victim", Read(victim));
    EXPECT_EQ((std::set<std::string>{Sha256Hex("library 2")}), Objects());
}

// A signed list carries the patches and the removed paths under its signature, and a signed site is read like
// an unsigned one when it is replaced.
TEST_F(PublishHistoryTest, ASignedListWithPatchesVerifies)
{
    std::string privateKey, publicKey;
    ASSERT_TRUE(MakeSigningKeys(&privateKey, &publicKey));
    const fs::path key = fs::u8path(Dir.Path()) / "publisher.key";
    Put(key, privateKey + "\n");
    ASSERT_EQ(0, Publish(Release("r1", {{"kq.dll", Client(1)}, {"old.dll", "old"}}),
                         {"--key", key.u8string(), "--release", "1"}).Code);
    const CRun run = Publish(Release("r2", {{"kq.dll", Client(2)}}), {"--key", key.u8string(), "--release", "2"});
    ASSERT_EQ(0, run.Code) << run.Err;
    CJsonDocument envelope;
    ASSERT_TRUE(envelope.Parse(Read(Out / "get" / "update" / "patch")));
    const std::string list = envelope.GetString("/ResultData");
    EXPECT_TRUE(SignatureValid(publicKey, SignedListText(2, list), envelope.GetString("/Signature")));
    EXPECT_EQ(0u, list.find(R"({"Expires":")")) << "the expiry first, under the signature";
    EXPECT_NE(std::string::npos, Record("kq.dll").find(R"("From":")" + Md5(Client(1))));
    // Every file and patch record binds its bytes by SHA-256 and size, as keyed updaters require.
    EXPECT_EQ(Sha256Hex(Client(2)), Field("kq.dll", "/SHA256"));
    EXPECT_EQ(std::to_string(Client(2).size()), Field("kq.dll", "/Size"));
    const std::string patchUrl = Field("kq.dll", "/Patches/0/Url");
    EXPECT_EQ(Sha256Hex(Read(Served(patchUrl))), Field("kq.dll", "/Patches/0/SHA256"));
    EXPECT_EQ(std::to_string(Read(Served(patchUrl)).size()), Field("kq.dll", "/Patches/0/Size"));
    EXPECT_EQ((std::map<std::string, std::set<std::string>>{{"old.dll", {Md5("old")}}}), Removed());
}

} // namespace
