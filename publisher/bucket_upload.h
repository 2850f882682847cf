// update-publish upload: a content site put into a bucket in the order that keeps the served answer whole at
// every instant (objects, numbered lists, a check of what the lists name, answers), resumable when killed, and
// objects no served list names removed after a grace.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "publisher/s3_session.h"
#include "publisher/s3_response.h"
#include "publisher/upload_plan.h"

struct CUploadSettings {
    std::string Site;
    std::string Prefix;
    unsigned Connections = 4;
    int AnswerMaxAge = 60;
    uint64_t MultipartThreshold = 0;
    bool DryRun = false;
    bool DeleteUnreferenced = false;
    int GraceDays = 7;
};

struct CUploadCounts {
    size_t ObjectsSent = 0, ObjectsKept = 0, ListsSent = 0, ListsKept = 0, Deleted = 0, Aborted = 0;
    uint64_t BytesSent = 0;
};

class CBucketUpload {
public:
    CBucketUpload(const CUploadSettings& settings, const CS3Location& location, const CS3Credentials& credentials,
                  std::ostream& progress, bool drawProgress);
    // The whole upload; false with the reason. A dry run reads the bucket, prints the plan to out and writes
    // nothing.
    bool Run(std::ostream& out, std::string* error);
    const CUploadCounts& Counts() const { return Done; }
    uint64_t Requests() const { return RequestCount; }
    // Whether the run got as far as changing the bucket.
    bool Changed() const { return Writing; }

private:
    bool Survey(std::string* error);
    bool SendObjects(std::string* error);
    bool SendLists(EUploadKind kind, std::string* error);
    bool CheckNamedObjects(std::string* error);
    bool RemoveUnreferenced(std::ostream& out, std::string* error);
    bool AbortStrayUploads(std::string* error);
    bool Stored(const CUploadItem& item) const;
    void PrintPlan(std::ostream& out) const;

    CUploadSettings Settings;
    CS3Location Location;
    CS3Credentials Credentials;
    std::ostream& Progress;
    bool DrawProgress;
    std::atomic<uint64_t> RequestCount{0};
    CS3Session Main;
    CUploadPlan Plan;
    std::map<std::string, CStoredObject> Bucket; // by key, as the survey found it
    std::vector<CPendingUpload> Pending;
    CUploadCounts Done;
    bool Writing = false;
};
