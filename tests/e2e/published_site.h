// What the end-to-end tests against nginx share: the web root each publish replaces (so that its files are the
// players' earlier versions), nginx's access log, and release folders published into it by the publish command.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/updater_fixture.h"
#include "platform/module_path.h"
#include "publisher/publish_command.h"
#include "support/file_bytes.h"

// nginx as tools/serve-site.sh runs it, and the address the published lists give the files.
const std::string SiteServer = "http://127.0.0.1:7777";
const std::string SiteFilesUrl = SiteServer + "/files";

class PublishedSiteTest : public UpdateExeTest {
protected:
    void SetUp() override
    {
        UpdateExeTest::SetUp();
        std::filesystem::remove_all(Site());
    }
    static std::filesystem::path Site() { return std::filesystem::u8path(ExeDirectory()) / "nginx" / "site"; }
    static std::filesystem::path AccessLog()
    {
        return std::filesystem::u8path(ExeDirectory()) / "nginx" / "nginx-access.log";
    }
    std::filesystem::path ClientFile(const std::string& relative) const
    {
        return std::filesystem::u8path(Dir.Path()) / std::filesystem::u8path(relative);
    }
    // A release folder of its own name, holding these files.
    std::filesystem::path Release(const std::string& name, const std::map<std::string, std::string>& files) const
    {
        const std::filesystem::path folder = std::filesystem::u8path(Releases.Path()) / name;
        for (const auto& file : files)
            PutBytes(folder / std::filesystem::u8path(file.first), file.second);
        return folder;
    }
    // The publish command over the site, which the publish replaces; false with its errors reported.
    static bool Publish(const std::filesystem::path& release, const std::vector<std::string>& options,
                        const FDeltaMaker& makeDelta = MakeDelta)
    {
        std::vector<std::string> args = {release.u8string(), SiteFilesUrl, Site().u8string(), "--clean"};
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out, err;
        const int code = PublishCommandWith(args, CConsole{out, err, false}, makeDelta);
        EXPECT_EQ(0, code) << err.str();
        return code == 0;
    }

    CTempDir Releases;
};
