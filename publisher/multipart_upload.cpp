// Multipart uploads that a killed run leaves for the next to finish, never to bill the studio for orphaned parts.
#include "publisher/multipart_upload.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/file_digest.h"

// Sends a large file as numbered parts, any of which may go first. SendPart calls Begin, which
// settles on one upload id under BeginLock, then reads its slice, compares it with what an earlier
// run stored and sends it only if it differs. Lock guards the countdown that lets the last part
// complete the upload. The part size is the threshold held between 5 and 16 MiB, raised for huge
// files: 200 GiB over 10,000 parts needs 21,474,837 bytes each.
uint64_t PartBytes(uint64_t fileBytes, uint64_t threshold)
{
    uint64_t part = std::min<uint64_t>(16u << 20, threshold);
    part = std::max(part, SmallestPartBytes);
    const uint64_t fewest = (fileBytes + LargestPartCount - 1) / LargestPartCount;
    return std::max(part, fewest);
}

CMultipartObject::CMultipartObject(std::string key, std::string file, uint64_t size, uint64_t partBytes,
                                   CNameValues headers, const std::vector<CPendingUpload>& pending)
    : File(std::move(file)), PartSize(partBytes), Headers(std::move(headers))
{
    Upload.Key = std::move(key);
    for (const CPendingUpload& upload : pending)
        if (upload.Key == Upload.Key)
            Pending.push_back(upload);
    // An empty file still gets part 1, of size 0; 40 MiB in 16 MiB parts gives 16, 16 and 8.
    for (uint64_t offset = 0, number = 1; offset < size || number == 1; offset += partBytes, ++number)
        Parts.push_back({static_cast<int>(number), "", std::min(partBytes, size - offset)});
    PartsLeft = Parts.size();
}

bool CMultipartObject::Begin(CS3Session& session, std::string* error)
{
    // Held across the network calls, so that other parts wait for the upload id instead of
    // beginning a second upload.
    std::lock_guard<std::mutex> hold(BeginLock);
    if (Begun)
        return true;
    for (const CPendingUpload& upload : Pending) {
        if (Upload.UploadId.empty() && ListUploadedParts(session, upload, &Stored, error)) {
            Upload.UploadId = upload.UploadId;
            continue;
        }
        if (!AbortUpload(session, upload, error)) // a second unfinished one, or one whose parts cannot be listed
            return false;
    }
    Begun = !Upload.UploadId.empty() || BeginUpload(session, Upload.Key, Headers, &Upload.UploadId, error);
    return Begun;
}

bool CMultipartObject::SendPart(CS3Session& session, size_t index, std::string* buffer, uint64_t* sent,
                                std::string* error)
{
    *sent = 0;
    if (!Begin(session, error))
        return false;
    CStoredPart& part = Parts[index];
    buffer->resize(static_cast<size_t>(part.Size));
    std::ifstream in(std::filesystem::u8path(File), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(PartSize * index));
    if (!in.read(&(*buffer)[0], static_cast<std::streamsize>(part.Size))) {
        *error = "cannot read " + File;
        return false;
    }
    // A part's ETag is the MD5 of its bytes: one the store holds with the same digest and size is kept.
    const std::string md5 = Md5Hex(*buffer, false);
    std::string etag;
    bool held = false;
    // Stored is filled before Begun is set and not changed after, so it is read here without a
    // lock.
    for (const CStoredPart& stored : Stored)
        held = held || (stored.Number == part.Number && stored.Size == part.Size && stored.ETag == md5);
    if (!held) {
        CS3Body body;
        body.Text = buffer;
        body.Sha256 = Sha256Hex(*buffer);
        if (!PutPart(session, Upload, part.Number, body, &etag, error))
            return false;
        *sent = part.Size;
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(Lock);
        part.ETag = held || etag.empty() ? md5 : etag;
        // Counted down under the lock, so that one thread alone sees zero, by which time each
        // part's ETag is in Parts for CompleteUpload.
        last = --PartsLeft == 0;
    }
    return !last || CompleteUpload(session, Upload, Parts, error);
}
