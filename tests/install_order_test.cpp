// The order of an install as the system sees it: the file's data flushed, then the rename, then the folder that
// holds the new name, so that a power cut never leaves a target that reads as zeros. Linux only: the test stands
// between the updater and the C library's fsync and rename, which this program defines over them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/whole_file.h"

namespace {

std::vector<std::string> Calls;

std::string DescriptorPath(int descriptor)
{
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int descriptor)
{
    Calls.push_back("fsync " + DescriptorPath(descriptor));
    return Next<int (*)(int)>("fsync")(descriptor);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    Calls.push_back(std::string("rename ") + from + " " + to);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

namespace {

TEST(InstallOrder, DataThenRenameThenFolder)
{
    CTempDir dir;
    WriteFile(dir.File("a.dll.tmp"), "new");
    Calls.clear();
    ASSERT_TRUE(InstallReplacing(dir.File("a.dll.tmp"), dir.File("a.dll")));
    EXPECT_EQ((std::vector<std::string>{"fsync " + dir.File("a.dll.tmp"),
                                        "rename " + dir.File("a.dll.tmp") + " " + dir.File("a.dll"),
                                        "fsync " + dir.Path()}),
              Calls);
}

// The records (the hand-off record, the release record) are installed the same way.
TEST(InstallOrder, RecordsWrittenWholeAreInstalled)
{
    CTempDir dir;
    Calls.clear();
    ASSERT_TRUE(WriteFileWhole(dir.File("update.kq"), "{}"));
    ASSERT_EQ(3u, Calls.size());
    EXPECT_EQ("fsync " + dir.File("update.kq.tmp"), Calls[0]);
}

} // namespace
