// The record's format: a header (magic, format, the updater's version, the clock's units, the file count), one
// entry per file in path order, and the MD5 of everything before it, so that a damaged or cut record is never
// half taken. Numbers are little-endian; digests are kept as bytes.
#include "check/digest_record.h"

#include <algorithm>
#include <utility>

#include "check/file_list_budget.h"
#include "platform/folder_stamps.h"
#include "support/file_digest.h"

namespace {

const std::string Magic = "KQDIGEST";
const uint32_t Format = 1;
const size_t Md5Bytes = 16, Sha256Bytes = 32, TrailerBytes = 32; // the trailer: the MD5 in hexadecimal
const size_t MostPathBytes = 4096;
// The smallest entry ReadEntry accepts: path length (2), a one-byte path (1), six 8-byte numbers
// (48), the MD5 (16) and the SHA-256 flag (1), 68 bytes in all. It must follow any change to the
// entry's layout, as ReadDigestRecord bounds the file count with it.
const size_t LeastEntryBytes = 2 + 1 + 6 * 8 + Md5Bytes + 1;

void PutNumber(std::string* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutText(std::string* out, const std::string& text)
{
    // Two bytes of length hold up to 65535; paths are held to MostPathBytes before they get here.
    PutNumber(out, text.size(), 2);
    out->append(text);
}

int Nibble(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// The hexadecimal digest as bytes; false when it is not size bytes of hexadecimal digits.
bool PutDigest(std::string* out, const std::string& hex, size_t size)
{
    if (hex.size() != 2 * size)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = Nibble(hex[2 * i]), low = Nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163. Bytes already appended stay when
        // a later digit is bad, so the caller has to cut them off again.
        out->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// The MD5 of the first size bytes, as the trailer writes it.
std::string LeadingMd5(const std::string& bytes, size_t size)
{
    CMd5Stream md5;
    md5.Put(bytes.data(), size);
    return md5.HexDigest();
}

// Reads the bytes in order; any read past the end fails the whole reader.
class CRecordReader {
public:
    explicit CRecordReader(const std::string& bytes, size_t end) : Bytes(bytes), End(end) {}
    bool Failed() const { return Broken; }
    bool AtEnd() const { return At == End; }

    uint64_t Number(int bytes)
    {
        if (!Take(static_cast<size_t>(bytes)))
            return 0;
        uint64_t value = 0;
        // Take has already moved At past the number, so its bytes start at At - bytes. Without the
        // cast to unsigned char, a byte of 0x80 or more could be sign-extended and set all the
        // higher bits.
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[At - bytes + i])) << (8 * i);
        return value;
    }
    std::string Text(size_t most)
    {
        const auto size = static_cast<size_t>(Number(2));
        if (size > most || !Take(size))
            return Broken = true, std::string();
        return Bytes.substr(At - size, size);
    }
    std::string Digest(size_t size)
    {
        return Take(size) ? LowerHexText(reinterpret_cast<const unsigned char*>(Bytes.data()) + At - size, size)
                          : std::string();
    }

private:
    bool Take(size_t size)
    {
        // At never passes End, so End - At cannot wrap, whereas At + size might. Broken stays set
        // once a read fails and every later read then fails too, which lets ReadEntry read all its
        // fields and check Failed only once.
        if (Broken || End - At < size)
            return !(Broken = true);
        At += size;
        return true;
    }
    const std::string& Bytes;
    const size_t End;
    size_t At = 0;
    bool Broken = false;
};

bool ReadEntry(CRecordReader& in, CKnownFile* file)
{
    file->Path = in.Text(MostPathBytes);
    file->Stamp.Length = static_cast<int64_t>(in.Number(8));
    file->Stamp.WriteTime = static_cast<int64_t>(in.Number(8));
    file->Stamp.CreateTime = static_cast<int64_t>(in.Number(8));
    file->Stamp.Volume = in.Number(8);
    file->Stamp.Index = in.Number(8);
    file->HashedAt = static_cast<int64_t>(in.Number(8));
    file->Digest.Md5 = in.Digest(Md5Bytes);
    // The flag says whether 32 bytes of SHA-256 follow. A value above 1 reads no digest and fails
    // the entry in the return below.
    const uint64_t strong = in.Number(1);
    if (strong == 1)
        file->Digest.Sha256 = in.Digest(Sha256Bytes);
    file->Digest.Length = file->Stamp.Length;
    return !in.Failed() && strong <= 1 && !file->Path.empty() && file->Stamp.Length >= 0;
}

} // namespace

bool KnownFileTrusted(const CKnownFile& known, const CFileStamp& now, bool strong)
{
    const auto margin = static_cast<uint64_t>(RacySeconds * FileTimeUnitsPerSecond);
    // The later of the two times counts, so a recent creation is enough to distrust a file with an
    // old write time. The margin is strict: changed exactly 2 seconds before HashedAt is still not
    // settled.
    const int64_t changed = std::max(known.Stamp.WriteTime, known.Stamp.CreateTime);
    // The difference of two times of any value, without overflow: a record's numbers are only numbers.
    const bool settled = changed < known.HashedAt &&
                         static_cast<uint64_t>(known.HashedAt) - static_cast<uint64_t>(changed) > margin;
    // A stamp of negative length stands for a file not known, and two of those could compare
    // equal, so the length is tested as well.
    return now.Length >= 0 && known.Stamp == now && settled &&
           !known.Digest.Md5.empty() && (!strong || !known.Digest.Sha256.empty());
}

std::string DigestRecordBytes(std::vector<CKnownFile> files, const std::string& version)
{
    // Of two entries for one path, the earlier given stays.
    std::stable_sort(files.begin(), files.end(),
                     [](const CKnownFile& a, const CKnownFile& b) { return a.Path < b.Path; });
    // std::unique drops only neighbours, so it relies on the sort above. A path left in twice
    // would make ReadDigestRecord refuse the whole record, since it wants each path greater than
    // the one before.
    files.erase(std::unique(files.begin(), files.end(),
                            [](const CKnownFile& a, const CKnownFile& b) { return a.Path == b.Path; }),
                files.end());
    std::string out = Magic;
    PutNumber(&out, Format, 4);
    PutText(&out, version);
    PutNumber(&out, static_cast<uint64_t>(FileTimeUnitsPerSecond), 8);
    // The count is known only after the loop has skipped what it cannot record, so four zero bytes
    // hold its place here and are overwritten at the end.
    size_t counted = out.size();
    PutNumber(&out, 0, 4);
    uint32_t count = 0;
    for (const CKnownFile& file : files) {
        // ReadEntry refuses such entries, and one refused entry costs the whole record, so they
        // are left out here.
        if (file.Path.empty() || file.Path.size() > MostPathBytes || file.Stamp.Length < 0)
            continue;
        const size_t start = out.size();
        PutText(&out, file.Path);
        for (const int64_t value : {file.Stamp.Length, file.Stamp.WriteTime, file.Stamp.CreateTime})
            PutNumber(&out, static_cast<uint64_t>(value), 8);
        PutNumber(&out, file.Stamp.Volume, 8);
        PutNumber(&out, file.Stamp.Index, 8);
        PutNumber(&out, static_cast<uint64_t>(file.HashedAt), 8);
        const bool strong = !file.Digest.Sha256.empty();
        bool whole = PutDigest(&out, file.Digest.Md5, Md5Bytes);
        PutNumber(&out, strong ? 1 : 0, 1);
        whole = whole && (!strong || PutDigest(&out, file.Digest.Sha256, Sha256Bytes));
        if (!whole) { // a digest that is no digest is not recorded
            // Cuts the half-written entry back to where it began, so the entries before it stay
            // intact and count does not include it.
            out.resize(start);
            continue;
        }
        ++count;
    }
    std::string countBytes;
    PutNumber(&countBytes, count, 4);
    out.replace(counted, 4, countBytes);
    // The MD5 has to be taken after the count is patched in, because it covers those four bytes
    // too.
    return out + LeadingMd5(out, out.size());
}

bool ReadDigestRecord(const std::string& bytes, const std::string& version, std::vector<CKnownFile>* files,
                      std::string* why)
{
    files->clear();
    if (bytes.size() < Magic.size() + TrailerBytes || bytes.compare(0, Magic.size(), Magic) != 0)
        return *why = "not a digest record", false;
    // Cannot wrap: the size check above guarantees at least the magic and the trailer.
    const size_t body = bytes.size() - TrailerBytes;
    if (bytes.compare(body, TrailerBytes, LeadingMd5(bytes, body)) != 0)
        return *why = "damaged or cut short", false;
    CRecordReader in(bytes, body);
    // Only steps over the magic, already compared above. Number shifts by 8 bits per byte into 64
    // bits, so this works for a magic of at most 8 bytes.
    in.Number(static_cast<int>(Magic.size()));
    const uint64_t format = in.Number(4);
    const std::string writer = in.Text(256);
    const auto units = static_cast<int64_t>(in.Number(8));
    const uint64_t count = in.Number(4);
    if (in.Failed() || format != Format || writer != version || units != FileTimeUnitsPerSecond)
        return *why = "written by another version (" + writer + ")", false;
    // Checked before the resize, so that a count the bytes cannot back allocates nothing: a body
    // of 680 bytes can hold at most 680 / 68 = 10 entries.
    if (count > MaxFileRecords || count > body / LeastEntryBytes)
        return *why = "holds more files than a list may", false;
    files->resize(static_cast<size_t>(count));
    // Strictly ascending paths are required because FindKnownFile searches by halves; an equal
    // path is refused as well. On failure files is emptied, so the caller never sees part of a
    // record.
    for (size_t i = 0; i < files->size(); ++i)
        if (!ReadEntry(in, &(*files)[i]) || (i > 0 && !((*files)[i - 1].Path < (*files)[i].Path))) {
            files->clear();
            return *why = "entry " + std::to_string(i) + " is malformed or out of order", false;
        }
    // A count smaller than the entries present would otherwise pass unnoticed and drop the rest.
    if (!in.AtEnd()) {
        files->clear();
        return *why = "bytes after its last entry", false;
    }
    return true;
}

const CKnownFile* FindKnownFile(const std::vector<CKnownFile>& files, const std::string& path)
{
    // Needs files sorted by the same byte-wise comparison DigestRecordBytes sorts with. The match
    // is exact, so a path spelled in another case gives null, and the pointer returned holds only
    // while the vector is not changed.
    const auto at = std::lower_bound(files.begin(), files.end(), path,
                                     [](const CKnownFile& file, const std::string& key) { return file.Path < key; });
    return at != files.end() && at->Path == path ? &*at : nullptr;
}
