// Release lines and staged releases on a site.
#include "publisher/release_lines.h"

#include "publisher/base_url.h"
#include "publisher/plain_failure.h"
#include "publisher/release.h"
#include "support/json_document.h"

namespace fs = std::filesystem;

namespace {

// The objects one list names, files and patches.
void AddListObjects(const std::string& answer, std::set<std::string>* objects)
{
    // An answer carries its list as JSON text inside a string, so it takes two parses: the
    // envelope, then the text of ResultData. An answer that fails either one adds no objects.
    CJsonDocument envelope, list;
    if (!envelope.Parse(answer) || !list.Parse(envelope.GetString("/ResultData")))
        return;
    const auto add = [&](const std::string& url) {
        std::string path;
        // URLs of files that do not lie by content have no objects/ folder in their path and are
        // passed over.
        if (SitePathOfUrl(url, &path) && path.find("objects/") != std::string::npos)
            objects->insert(path);
    };
    for (int i = 0, count = list.GetArraySize("/File"); i < count; ++i) {
        const std::string at = "/File/" + std::to_string(i);
        add(list.GetText(at + "/Url"));
        for (int k = 0, patches = list.GetArraySize(at + "/Patches"); k < patches; ++k)
            add(list.GetText(at + "/Patches/" + std::to_string(k) + "/Url"));
    }
}

// The comparison is by exact path, so a publish for one channel still carries the answers of the
// default line and of other channels.
bool IsOwnAnswer(const std::string& relative, const std::string& channel)
{
    const std::string answer = AnswerPathOf(channel);
    return relative == answer || relative == answer + ".gz";
}

} // namespace

std::string LineFolder(const std::string& channel)
{
    return channel.empty() ? "get/update" : "get/update/" + channel;
}

std::string AnswerPathOf(const std::string& channel)
{
    return LineFolder(channel) + "/patch";
}

std::string ReleaseListPathOf(const std::string& channel, int32_t release)
{
    return LineFolder(channel) + "/releases/" + std::to_string(release);
}

bool CarryAnswers(const std::string& outputFolder, const fs::path& staging, const std::string& channel,
                  std::string* error)
{
    const fs::path top = fs::u8path(outputFolder);
    const fs::path answers = top / "get" / "update";
    std::error_code failure;
    // A site without this folder has nothing to carry, which counts as success.
    if (!fs::is_directory(answers, failure))
        return true;
    for (fs::recursive_directory_iterator entry(answers, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        // Forward slashes below the site's top are the form AnswerPathOf returns, so IsOwnAnswer
        // can compare the texts directly.
        const std::string relative = entry->path().lexically_relative(top).generic_u8string();
        if (!entry->is_regular_file() || IsOwnAnswer(relative, channel))
            continue;
        const fs::path target = staging / fs::u8path(relative);
        std::error_code step;
        fs::create_directories(target.parent_path(), step);
        fs::create_hard_link(entry->path(), target, step);
        // The link's error code replaces the one from create_directories, so a folder that could
        // not be made shows up here, once the link and the copy have failed too.
        if (step && !fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, step)) {
            *error = "cannot carry " + relative + " into the new site: " + PlainFailure(step);
            return false;
        }
    }
    // An error during the walk also ends the loop; without this test a partly carried set of lists
    // would pass for a whole one.
    if (failure)
        *error = "cannot read " + answers.u8string() + ": " + PlainFailure(failure);
    return !failure;
}

std::set<std::string> ObjectsOfServedLists(const fs::path& siteTop)
{
    std::set<std::string> objects;
    std::error_code failure;
    const fs::path answers = siteTop / "get" / "update";
    // Compressed files are skipped because AddListObjects parses plain JSON text.
    for (fs::recursive_directory_iterator entry(answers, failure), end; !failure && entry != end;
         entry.increment(failure))
        if (entry->is_regular_file() && entry->path().extension() != ".gz")
            AddListObjects(ReadUtf8PathText(entry->path().u8string()), &objects);
    return objects;
}

std::string WithListMember(const std::string& fileList, const std::string& name, const std::string& value)
{
    const size_t close = fileList.rfind('}');
    if (close == std::string::npos)
        return fileList;
    // The comma is written unconditionally, so the list must already have a member, and the value
    // goes in unescaped: {"File":[]} becomes {"File":[],"Rollout":{"Percent":5}}.
    return fileList.substr(0, close) + ",\"" + name + "\":" + value + fileList.substr(close);
}

std::string WithoutRollout(const std::string& fileList)
{
    // Inside a string a quote is escaped, so the member's unescaped name appears only as the member itself.
    const size_t at = fileList.rfind(",\"Rollout\":");
    if (at == std::string::npos)
        return fileList;
    // The first closing brace after the name ends the member, which holds only while its value is
    // an object with no braces inside. The list's own closing brace comes after it and is kept.
    const size_t close = fileList.find('}', at);
    return close == std::string::npos ? fileList : fileList.substr(0, at) + fileList.substr(close + 1);
}
