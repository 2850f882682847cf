// The upload's steps in their order, each over up to four connections of its own.
#include "publisher/bucket_upload.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>

#include "publisher/bucket_retention.h"
#include "publisher/expiry_date.h"
#include "publisher/multipart_upload.h"
#include "publisher/release.h"
#include "support/thread_group.h"

namespace {

using CJob = std::function<bool(CS3Session& session, std::string* buffer, uint64_t* sent, std::string* error)>;

bool IsGzip(const CUploadItem& item)
{
    return IsGzipPath(item.SitePath);
}

// Cuts to one decimal instead of rounding: 1572864 bytes give 1 whole MiB and a rest of 524288,
// and 524288 * 10 >> 20 is 5, so "1.5 MiB". The rest is below 1 << 20, so the digit never reaches
// 10.
std::string Mib(uint64_t bytes)
{
    return std::to_string(bytes >> 20) + "." + std::to_string((bytes & ((1u << 20) - 1)) * 10 >> 20) + " MiB";
}

// Runs the jobs over up to Settings.Connections sessions; the first failure stops the rest from starting.
bool RunJobs(const std::vector<CJob>& jobs, unsigned connections, const CS3Location& location,
                    const CS3Credentials& credentials, std::atomic<uint64_t>* requests,
                    const std::function<void(uint64_t)>& onSent, std::string* error)
{
    // Shared by the workers: each next++ hands out an index once, so no job runs twice and a free
    // worker takes whatever comes next.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // Guards error and the calls of onSent. It is taken after a job has finished, so transfers
    // themselves run side by side.
    std::mutex lock;
    CThreadGroup threads;
    const auto work = [&] {
        // Each worker has a session and a buffer of its own, reused from job to job; only the
        // request counter is common to them.
        CS3Session session(location, credentials, requests);
        std::string buffer, reason;
        // The failure flag is read before a job starts, never during one: jobs already under way
        // run to their end.
        for (size_t job = next++; job < jobs.size() && !failed; job = next++) {
            uint64_t sent = 0;
            const bool done = jobs[job](session, &buffer, &sent, &reason);
            std::lock_guard<std::mutex> hold(lock);
            // Tested again under the lock, so when two jobs fail together the first one's reason
            // stays in error.
            if (!done && !failed) {
                failed = true;
                *error = reason;
            }
            // Called with the lock held, so the callbacks may add to plain counters. A job that
            // succeeds after another has failed is still counted.
            if (done)
                onSent(sent);
        }
    };
    // A system that gives no thread leaves the work to this one.
    if (threads.Start(std::min<size_t>(connections, jobs.size()), work) == 0)
        work();
    // The workers use this function's locals by reference, so they must all have ended before it
    // returns.
    threads.Join();
    return !failed;
}

} // namespace

// Main and the workers' sessions add to the same RequestCount, which makes Requests() the total of
// the run. RequestCount is declared before Main, so it exists when Main receives its address.
// Progress is kept as a reference and must outlive this object.
CBucketUpload::CBucketUpload(const CUploadSettings& settings, const CS3Location& location,
                             const CS3Credentials& credentials, std::ostream& progress, bool drawProgress)
    : Settings(settings), Location(location), Credentials(credentials), Progress(progress), DrawProgress(drawProgress),
      Main(location, credentials, &RequestCount)
{
}

bool CBucketUpload::Run(std::ostream& out, std::string* error)
{
    // The plan comes first because Survey looks for unfinished uploads below the object keys the
    // plan has set.
    if (!PlanUpload(Settings.Site, Settings.Prefix, Location, &Plan, error) || !Survey(error))
        return false;
    if (Settings.DryRun) {
        PrintPlan(out);
        return !Settings.DeleteUnreferenced || RemoveUnreferenced(out, error);
    }
    // Set before the first write is tried, so Changed() is also true for a run that fails partway.
    Writing = true;
    // The && chain stops at the first step that fails. The answers thus stay as they were unless
    // the objects and numbered lists went up and the check passed, and nothing is deleted before
    // the answers are in place.
    return AbortStrayUploads(error) && SendObjects(error) && SendLists(EUploadKind::NumberedList, error) &&
           CheckNamedObjects(error) && SendLists(EUploadKind::Answer, error) &&
           (!Settings.DeleteUnreferenced || RemoveUnreferenced(out, error));
}

// Takes one picture of the bucket that the later steps decide from. It is not updated as items go
// up, so Stored tells what was there before the run.
bool CBucketUpload::Survey(std::string* error)
{
    std::vector<CStoredObject> stored;
    // Only the objects go up in parts: unfinished uploads elsewhere in the bucket are not this site's to end.
    if (!ListStoredObjects(Main, KeyPrefix(Settings.Prefix), &stored, error) ||
        !ListPendingUploads(Main, Plan.ObjectKeys + "/", &Pending, error))
        return false;
    for (CStoredObject& object : stored)
        Bucket[object.Key] = std::move(object);
    return true;
}

// Size alone is enough for an object but not for a list: a list that changed without changing its
// length has another MD5 and is sent again.
bool CBucketUpload::Stored(const CUploadItem& item) const
{
    const auto found = Bucket.find(item.Key);
    if (found == Bucket.end() || found->second.Size != item.Size)
        return false;
    // An object's key names its content; a list's ETag (one PUT, no encryption) is its MD5.
    return item.Kind == EUploadKind::Object || found->second.ETag == item.Md5;
}

bool CBucketUpload::AbortStrayUploads(std::string* error)
{
    // The objects that SendObjects will send in parts: not stored yet and above the threshold. An
    // unfinished upload of any other key, such as one whose object is stored by now, has nothing
    // left to resume it.
    std::set<std::string> wanted;
    for (const CUploadItem& item : Plan.Items)
        if (item.Kind == EUploadKind::Object && !Stored(item) && item.Size > Settings.MultipartThreshold)
            wanted.insert(item.Key);
    std::vector<CPendingUpload> kept;
    for (const CPendingUpload& upload : Pending) {
        if (wanted.count(upload.Key)) {
            kept.push_back(upload);
            continue;
        }
        if (!AbortUpload(Main, upload, error))
            return false;
        ++Done.Aborted;
    }
    // What remains is handed to each CMultipartObject in SendObjects, so this step has to run
    // before it.
    Pending = kept;
    return true;
}

bool CBucketUpload::SendObjects(std::string* error)
{
    // Owned through pointers because the jobs keep the address of their object: it stays valid
    // while the vector grows, and until RunJobs has returned.
    std::vector<std::unique_ptr<CMultipartObject>> large;
    std::vector<CJob> jobs;
    uint64_t total = 0;
    for (const CUploadItem& item : Plan.Items) {
        if (item.Kind != EUploadKind::Object)
            continue;
        if (Stored(item)) {
            ++Done.ObjectsKept;
            continue;
        }
        // Counted when the job is queued, not when it is done.
        ++Done.ObjectsSent;
        total += item.Size;
        const std::string file = Settings.Site + "/" + item.SitePath;
        const CNameValues headers = UploadHeaders(item, Settings.AnswerMaxAge);
        // A file of exactly the threshold's size still goes in one PUT.
        if (item.Size <= Settings.MultipartThreshold) {
            // The item is captured by reference, since Plan.Items does not change during the run;
            // file and headers are locals of the loop and must be copied.
            jobs.push_back([&item, file, headers](CS3Session& session, std::string*, uint64_t* sent, std::string* why) {
                CS3Body body;
                body.File = file;
                body.Length = item.Size;
                body.Sha256 = item.Sha256;
                *sent = item.Size;
                return PutStoredObject(session, item.Key, body, headers, why);
            });
            continue;
        }
        large.push_back(std::make_unique<CMultipartObject>(
            item.Key, file, item.Size, PartBytes(item.Size, Settings.MultipartThreshold), headers, Pending));
        CMultipartObject* object = large.back().get();
        // Every part is a job of its own, so one large file can use several connections at once.
        for (size_t part = 0; part < object->PartCount(); ++part)
            jobs.push_back([object, part](CS3Session& session, std::string* buffer, uint64_t* sent, std::string* why) {
                return object->SendPart(session, part, buffer, sent, why);
            });
    }
    uint64_t sentSoFar = 0;
    // Needs no lock of its own, as RunJobs calls it under one. The "\r" makes each count overwrite
    // the one before.
    const auto onSent = [&](uint64_t sent) {
        sentSoFar += sent;
        if (DrawProgress)
            Progress << "\ruploading objects: " << Mib(sentSoFar) << " of " << Mib(total) << std::flush;
    };
    if (!RunJobs(jobs, Settings.Connections, Location, Credentials, &RequestCount, onSent, error))
        return false;
    if (DrawProgress && !jobs.empty())
        Progress << "\n";
    Done.BytesSent += sentSoFar;
    return true;
}

// Called once for the numbered lists and once for the answers. RunJobs returns after its workers
// have ended, so the plain files of a kind start only when all its .gz files are up.
bool CBucketUpload::SendLists(EUploadKind kind, std::string* error)
{
    // An answer's .gz goes before the answer itself: the answer is what switches the release.
    for (const bool gzipPass : {true, false}) {
        std::vector<CJob> jobs;
        for (const CUploadItem& item : Plan.Items) {
            if (item.Kind != kind || IsGzip(item) != gzipPass)
                continue;
            if (Stored(item)) {
                ++Done.ListsKept;
                continue;
            }
            ++Done.ListsSent;
            const std::string file = Settings.Site + "/" + item.SitePath;
            const CNameValues headers = UploadHeaders(item, Settings.AnswerMaxAge);
            jobs.push_back([&item, file, headers](CS3Session& session, std::string*, uint64_t* sent, std::string* why) {
                CS3Body body;
                body.File = file;
                body.Length = item.Size;
                body.Sha256 = item.Sha256; // the store refuses bytes that changed since the plan was made
                *sent = item.Size;
                return PutStoredObject(session, item.Key, body, headers, why);
            });
        }
        uint64_t sent = 0;
        if (!RunJobs(jobs, Settings.Connections, Location, Credentials, &RequestCount,
                     [&sent](uint64_t bytes) { sent += bytes; }, error))
            return false;
        Done.BytesSent += sent;
    }
    return true;
}

bool CBucketUpload::CheckNamedObjects(std::string* error)
{
    // A fresh listing, because the survey's picture lacks what this run has sent.
    std::vector<CStoredObject> stored;
    if (!ListStoredObjects(Main, Plan.ObjectKeys + "/", &stored, error))
        return false;
    std::map<std::string, uint64_t> sizes;
    for (const CStoredObject& object : stored)
        sizes[object.Key] = object.Size;
    for (const CUploadItem& item : Plan.Items) {
        // Numbered lists and answers are both read from the site, so an answer is checked before
        // it is uploaded. The .gz files are passed over.
        if (item.Kind == EUploadKind::Object || IsGzip(item))
            continue;
        std::map<std::string, uint64_t> named;
        if (!ReadNamedObjects(ReadUtf8PathText(Settings.Site + "/" + item.SitePath), &named)) {
            *error = "cannot read the list " + item.SitePath + " in the site";
            return false;
        }
        for (const auto& [sha256, size] : named) {
            const std::string key = ObjectKey(Plan.ObjectKeys, sha256);
            const auto found = sizes.find(key);
            // An object of the wrong size counts as missing.
            if (found == sizes.end() || found->second != size) {
                *error = item.SitePath + " names " + key + ", which the bucket does not hold with its " +
                         std::to_string(size) + " bytes: the answers were not uploaded";
                return false;
            }
        }
    }
    return true;
}

bool CBucketUpload::RemoveUnreferenced(std::ostream& out, std::string* error)
{
    // A dry run's lists are not served yet, but will be: what they name stays.
    std::vector<std::string> alsoServed;
    // Stays empty in a real run, whose lists are in the bucket by now and are read from there.
    for (const CUploadItem& item : Plan.Items)
        if (Settings.DryRun && item.Kind != EUploadKind::Object && !IsGzip(item))
            alsoServed.push_back(ReadUtf8PathText(Settings.Site + "/" + item.SitePath));
    std::vector<std::string> keys;
    // With 7 days, notAfter lies 604800 seconds before now. Lists sent by this very run are
    // younger than that, so FindUnreferenced then names no keys and the deleting falls to a later
    // run.
    const int64_t now = NowSeconds(), notAfter = now - int64_t{Settings.GraceDays} * 86400;
    if (!FindUnreferenced(Main, KeyPrefix(Settings.Prefix), Plan.ObjectKeys, alsoServed, now, notAfter, &keys, error))
        return false;
    if (Settings.DryRun) {
        for (const std::string& key : keys)
            out << "delete " << key << "\n";
        // In a dry run this is the number of objects that would go.
        Done.Deleted = keys.size();
        return true;
    }
    if (!DeleteStoredObjects(Main, keys, error))
        return false;
    Done.Deleted = keys.size();
    return true;
}

// Uses the same Stored test as the sending steps, so "keep" and "upload" match what a real run
// would do with this bucket. A dry run ends before AbortStrayUploads sorts the unfinished uploads,
// hence "abort or resume".
void CBucketUpload::PrintPlan(std::ostream& out) const
{
    for (const CPendingUpload& upload : Pending)
        out << "abort or resume the unfinished upload of " << upload.Key << "\n";
    for (const CUploadItem& item : Plan.Items)
        out << (Stored(item) ? "keep   " : "upload ") << item.Key << " (" << item.Size << " bytes)\n";
}
