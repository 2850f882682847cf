// A content site's files sorted into what goes up first, and the headers each kind is stored with.
#include "publisher/upload_plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "publisher/plain_failure.h"
#include "publisher/s3_signature.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "publisher/release.h"

namespace fs = std::filesystem;

namespace {

// Turns a published site folder into a sorted upload plan. PlanUpload walks the folder and AddItem
// sorts each file by its path into object, numbered list or answer, refusing a file that is none
// of these. When the walk is complete, KeepNamedObjects reads the lists and drops the objects they
// do not name, and PlaceObjects derives the remaining objects' keys from the address in the
// answer. The sort comes last because it compares those final keys. The functions outside the
// namespace hold the rules for paths, keys, headers and addresses that these steps share.
bool IsLowerHex(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "<folder>/objects/<the first two digits>/<SHA-256>": the folder and the digest.
bool ReadObjectPath(const std::string& path, std::string* folder, std::string* sha256)
{
    // The last "/objects/" counts, so a folder above may bear that name too; a match at 0 would
    // leave the folder empty.
    const auto objects = path.rfind("/objects/");
    if (objects == std::string::npos || objects == 0)
        return false;
    const std::string rest = path.substr(objects + 9); // "ab/ab12..."
    // 67 is two digits, a slash and 64 digits of the digest. The length is tested first, which
    // keeps rest[2] and substr(3) in range. The compare holds the folder's two digits against the
    // digest's first two, so "ab/cd..." is no object.
    if (rest.size() != 67 || rest[2] != '/' || rest.compare(0, 2, rest, 3, 2) != 0 || !IsLowerHex(rest.substr(3)))
        return false;
    *folder = path.substr(0, objects);
    *sha256 = rest.substr(3);
    return true;
}

bool IsPublisherOwn(const std::string& path)
{
    // Both tests are bound to the start of the path, so the lists in "get/update/releases/" are
    // not taken for the site's history.
    return path == ".update-publish" || path.rfind("releases/", 0) == 0; // the marker and the site's history
}

// Sorts one file of the site into the plan; false with the reason for a file a content site does not hold.
bool AddItem(const std::string& path, uint64_t size, const fs::path& file, const std::string& keyPrefix,
             CUploadPlan* plan, std::string* error)
{
    CUploadItem item;
    item.SitePath = path;
    item.Key = keyPrefix + path; // an object's is set once the lists' addresses are read
    item.Size = size;
    std::string folder, sha256;
    const EListPath list = ClassifyListPath(path);
    if (ReadObjectPath(path, &folder, &sha256)) {
        // The first object found sets the folder and each later one must match it, as the plan has
        // a single ObjectFolder from which PlaceObjects builds the keys.
        if (!plan->ObjectFolder.empty() && plan->ObjectFolder != folder + "/objects") {
            *error = "the site holds objects in two folders (" + plan->ObjectFolder + ", " + folder +
                     "/objects): upload the output of one publish";
            return false;
        }
        plan->ObjectFolder = folder + "/objects";
        item.Kind = EUploadKind::Object;
        // An object's digest is taken from its name and its bytes are not read here; the lists
        // below are read and hashed.
        item.Sha256 = sha256;
    } else if (list != EListPath::None) {
        item.Kind = list == EListPath::Answer ? EUploadKind::Answer : EUploadKind::NumberedList;
        const std::string text = ReadUtf8PathText(file.u8string());
        // A text of another length than the walk found was read short or has changed since, and
        // its digests would not describe the file.
        if (text.size() != size) {
            *error = "cannot read " + file.u8string();
            return false;
        }
        item.Sha256 = Sha256Hex(text);
        item.Md5 = Md5Hex(text, false);
    } else {
        *error = "the site holds " + path +
                 ", a file by its path: a plain site changes the bytes under one address, which a cache in "
                 "front of a bucket would keep serving; publish with --layout content";
        return false;
    }
    plan->Items.push_back(item);
    return true;
}

// The first address the answer gives a file, empty when it lists none.
std::string FirstFileUrl(const fs::path& top)
{
    // The list is a JSON document inside another: the envelope is parsed first, then its
    // ResultData.
    CJsonDocument envelope, list;
    if (!envelope.Parse(ReadUtf8PathText((top / "get" / "update" / "patch").u8string())) ||
        !list.Parse(envelope.GetString("/ResultData")))
        return "";
    return list.GetArraySize("/File") > 0 ? list.GetText("/File/0/Url") : "";
}

// Sets the objects' key folder and their keys from where the answer's addresses point.
bool PlaceObjects(const fs::path& top, const std::string& keyPrefix, const CS3Location& location, CUploadPlan* plan,
                  std::string* error)
{
    // This stands when the answer has no address or its first one lies outside the bucket, such as
    // on another host: the objects then keep the site's own folder below the prefix.
    plan->ObjectKeys = keyPrefix + plan->ObjectFolder;
    const std::string url = FirstFileUrl(top), key = BucketKeyOfUrl(url, location);
    if (!key.empty()) {
        const auto objects = key.rfind("/objects/");
        // A key "v1/base/objects/ab/ab12..." gives "v1/base/objects". A key without "/objects/"
        // gives an empty folder, which the next test refuses.
        plan->ObjectKeys = objects == std::string::npos ? "" : key.substr(0, objects) + "/objects";
        // The prefix ends in a slash unless it is empty, so "v10/objects" does not pass for the
        // prefix "v1/". An empty prefix matches any key.
        if (plan->ObjectKeys.empty() || plan->ObjectKeys.compare(0, keyPrefix.size(), keyPrefix) != 0) {
            *error = "the answer's addresses (" + url + ") point into the bucket outside " +
                     (keyPrefix.empty() ? std::string("its objects") : "the prefix " + keyPrefix) +
                     ": publish with a base URL below the prefix's address";
            return false;
        }
    }
    for (CUploadItem& item : plan->Items)
        if (item.Kind == EUploadKind::Object)
            item.Key = ObjectKey(plan->ObjectKeys, item.Sha256);
    return true;
}

// Leaves out the objects no list of the site names: a content site keeps earlier releases' objects for its own
// rollbacks, which players never fetch (a rollback's lists name them again, and its upload sends them).
bool KeepNamedObjects(const fs::path& top, CUploadPlan* plan, std::string* error)
{
    std::map<std::string, uint64_t> named;
    for (const CUploadItem& item : plan->Items) {
        // A compressed list cannot be parsed as JSON here.
        if (item.Kind == EUploadKind::Object || IsGzipPath(item.SitePath))
            continue;
        // An unreadable list has to stop the plan: its objects would otherwise count as unnamed
        // and be left out, while the list itself still went up.
        if (!ReadNamedObjects(ReadUtf8PathText((top / fs::u8path(item.SitePath)).u8string()), &named)) {
            *error = "cannot read " + item.SitePath + " in the site as a file list";
            return false;
        }
    }
    plan->Items.erase(std::remove_if(plan->Items.begin(), plan->Items.end(),
                                     [&named](const CUploadItem& item) {
                                         return item.Kind == EUploadKind::Object && !named.count(item.Sha256);
                                     }),
                      plan->Items.end());
    return true;
}

} // namespace

bool IsGzipPath(const std::string& path)
{
    // Something must stand before the ending: ".gz" alone does not count.
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

// "get/update/patch" and "get/update/beta/patch" are answers; "get/update/releases/12" and
// "get/update/beta/releases/12" are numbered lists. Each is classified alike with ".gz" at its
// end.
EListPath ClassifyListPath(const std::string& path)
{
    const std::string top = "get/update/";
    if (path.compare(0, top.size(), top) != 0)
        return EListPath::None;
    // The subtraction cannot fall below zero: the folder ends in a slash, so a ".gz" at the end
    // lies wholly behind it.
    std::string rest = path.substr(top.size(), path.size() - top.size() - (IsGzipPath(path) ? 3 : 0));
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const auto slash = rest.find('/', at);
        parts.push_back(rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        // Refuses doubled and trailing slashes. It also keeps an empty number from passing the
        // digit test below, which finds no wrong character in an empty string.
        if (parts.back().empty())
            return EListPath::None;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    // The default line's lists, or a line's below its folder.
    for (size_t line = 0; line < 2 && line < parts.size(); ++line) {
        // line is the number of leading parts skipped, none or one. The exact part counts refuse
        // anything deeper, such as "get/update/a/b/patch".
        if (parts.size() == line + 1 && parts[line] == "patch")
            return EListPath::Answer;
        if (parts.size() == line + 2 && parts[line] == "releases" &&
            parts[line + 1].find_first_not_of("0123456789") == std::string::npos)
            return EListPath::NumberedList;
    }
    return EListPath::None;
}

// The result is empty or ends in one slash, so a site path can be appended directly: "/a/b//"
// becomes "a/b/" and "/" becomes "". Slashes inside are kept.
std::string KeyPrefix(const std::string& prefix)
{
    std::string trimmed = prefix;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == '/')
        trimmed.erase(0, 1);
    return trimmed.empty() ? "" : trimmed + "/";
}

bool PlanUpload(const std::string& site, const std::string& prefix, const CS3Location& location, CUploadPlan* plan,
                std::string* error)
{
    *plan = {};
    const fs::path top = fs::u8path(site);
    std::error_code failure;
    if (!fs::is_regular_file(top / "get" / "update" / "patch", failure)) {
        *error = site + " is not a published site: it has no get/update/patch";
        return false;
    }
    const std::string keyPrefix = KeyPrefix(prefix);
    for (fs::recursive_directory_iterator it(top, fs::directory_options::follow_directory_symlink, failure), end;
         !failure && it != end; it.increment(failure)) {
        if (!it->is_regular_file(failure))
            continue;
        // The generic form has forward slashes on Windows too, which the path tests and the
        // bucket's keys rely on.
        const std::string path = it->path().lexically_relative(top).generic_u8string();
        if (IsPublisherOwn(path))
            continue;
        if (!AddItem(path, static_cast<uint64_t>(it->file_size(failure)), it->path(), keyPrefix, plan, error))
            return false;
    }
    // An error while stepping through the folders ends the loop early and is caught here, before a
    // plan with files missing can be used.
    if (failure) {
        *error = "cannot read " + site + ": " + PlainFailure(failure);
        return false;
    }
    // Both need the complete list of items, so they run after the walk; dropping the unnamed
    // objects first leaves fewer to give keys.
    if (!KeepNamedObjects(top, plan, error) || !PlaceObjects(top, keyPrefix, location, plan, error))
        return false;
    // The values of EUploadKind decide which kind comes first; within a kind the keys give the
    // same order on each run, whatever order the folders were read in.
    std::sort(plan->Items.begin(), plan->Items.end(), [](const CUploadItem& a, const CUploadItem& b) {
        return a.Kind != b.Kind ? a.Kind < b.Kind : a.Key < b.Key;
    });
    return true;
}

CNameValues UploadHeaders(const CUploadItem& item, int answerMaxAge)
{
    const bool gzipped = IsGzipPath(item.SitePath);
    // An object's key holds the digest of its content, so a cache may keep it for 31536000
    // seconds, 365 days, without asking again. The lists change under a fixed address and get the
    // caller's shorter or longer age instead.
    if (item.Kind == EUploadKind::Object)
        return {{"Content-Type", "application/octet-stream"},
                {"Cache-Control", "public, max-age=31536000, immutable"}};
    return {{"Content-Type", gzipped ? "application/gzip" : "application/json"},
            {"Cache-Control", "public, max-age=" + std::to_string(answerMaxAge)}};
}

// Adds to the map without clearing it, so one map can gather the names of several lists. On false
// it may already hold the sound entries of this one.
bool ReadNamedObjects(const std::string& answer, std::map<std::string, uint64_t>* named)
{
    CJsonDocument envelope, list;
    // A signed answer carries the list as a JSON string, an unsigned one as an object; GetString gives both.
    if (!envelope.Parse(answer) || !list.Parse(envelope.GetString("/ResultData")))
        return false;
    bool whole = true;
    const auto add = [&](const std::string& at) {
        const std::string sha256 = list.GetText(at + "/SHA256");
        const int64_t size = list.GetCount(at + "/Size");
        // One bad entry makes the result false for good, yet the entries after it are still
        // gathered. Of the digest only the length is checked, and a digest named twice keeps the
        // later size.
        whole = whole && sha256.size() == 64 && size >= 0;
        if (sha256.size() == 64 && size >= 0)
            (*named)[sha256] = static_cast<uint64_t>(size);
    };
    for (int i = 0, count = list.GetArraySize("/File"); i < count; ++i) {
        const std::string at = "/File/" + std::to_string(i);
        add(at);
        // A file's patches are objects of their own and must be named as well, or KeepNamedObjects
        // would drop them.
        for (int k = 0, patches = list.GetArraySize(at + "/Patches"); k < patches; ++k)
            add(at + "/Patches/" + std::to_string(k));
    }
    return whole;
}

std::string ObjectKey(const std::string& objectKeys, const std::string& sha256)
{
    // Builds the layout ReadObjectPath takes apart: "v1/objects" and "ab12..." give
    // "v1/objects/ab/ab12...".
    return objectKeys + "/" + sha256.substr(0, 2) + "/" + sha256;
}

// Both ways of addressing a bucket are tried, whatever PathStyle says. Hosts are compared with
// their ports but without the scheme, so http and https addresses of one host match alike; an
// address elsewhere gives an empty key.
std::string BucketKeyOfUrl(const std::string& url, const CS3Location& location)
{
    const auto hostOf = [](const std::string& address, std::string* rest) {
        const auto scheme = address.find("://");
        const size_t at = scheme == std::string::npos ? 0 : scheme + 3;
        const auto slash = address.find('/', at);
        *rest = slash == std::string::npos ? "/" : address.substr(slash);
        // An address without a scheme is read from its start. The rest begins with a slash even
        // when the address has no path, which the substr(1) below depends on.
        return address.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    };
    std::string endpointPath, path;
    const std::string endpointHost = hostOf(location.Endpoint, &endpointPath), host = hostOf(url, &path);
    const std::string bucketPath = "/" + location.Bucket + "/";
    // The slash behind the bucket's name keeps "/files2/x" from matching the bucket "files";
    // "/files/a/b" gives the key "a/b".
    if (host == endpointHost && path.compare(0, bucketPath.size(), bucketPath) == 0)
        return path.substr(bucketPath.size());
    if (host == location.Bucket + "." + endpointHost)
        return path.substr(1);
    return "";
}
