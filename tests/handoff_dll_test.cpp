// update_handoff.dll as a studio ships it: in a fresh program folder beside a client written in C (linked against
// the import library, or loading the DLL at run time), completing or refusing what the updater left there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/pending_update_record.h"
#include "handoff/update_handoff.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/temp_dir.h"

namespace {

const std::string RunningCopy = "update.exe as it runs";
const std::string NewCopy = "update.exe, the next version";

enum class Left { Nothing, Update, DamagedCopy };

struct CDllCase {
    const char* Name;
    Left State;
    int Result;
    std::string TargetAfter;
};

// A program folder as a client installs it: the client as kq.exe and the DLL beside it, from this build tree.
void InstallClient(const CTempDir& folder, const char* client)
{
    const std::filesystem::path tree = std::filesystem::path(ExeDirectory()).parent_path();
    std::filesystem::copy_file(tree / "handoff" / HANDOFF_DLL_NAME, folder.File(HANDOFF_DLL_NAME));
    std::filesystem::copy_file(tree / "tests" / client, folder.File("kq.exe"));
    WriteFile(folder.File("update.exe"), RunningCopy);
}

// What the updater leaves: its new copy (damaged on the way, if asked) and the record it writes.
void LeaveUpdate(const CTempDir& folder, Left state)
{
    if (state == Left::Nothing)
        return;
    WriteFile(folder.File("update.exe.tmp"), state == Left::DamagedCopy ? "update.exe, cut short" : NewCopy);
    ASSERT_TRUE(WritePendingUpdateRecord(folder.Path(), folder.File("update.exe.tmp"), folder.File("update.exe"),
                                         Md5Hex(NewCopy, false)));
}

// Through cmd.exe, whose exit status is the program's exit code; it drops the outer pair of quotes.
int RunClient(const CTempDir& folder)
{
    const std::string command = "\"\"" + folder.File("kq.exe") + "\" \"" + folder.Path() + "\" " + UPDATER_VERSION + "\"";
    return std::system(command.c_str());
}

TEST(UpdateHandOffDll, ClientsInCCompleteItThroughTheDll)
{
    const CDllCase cases[] = {
        {"a record and its new copy", Left::Update, UPDATE_HANDOFF_COMPLETED, NewCopy},
        {"nothing left", Left::Nothing, UPDATE_HANDOFF_NOTHING, RunningCopy},
        {"a damaged copy", Left::DamagedCopy, UPDATE_HANDOFF_DIGEST_MISMATCH, RunningCopy},
    };
    for (const char* client : {HANDOFF_LINKED_CLIENT, HANDOFF_LOADING_CLIENT}) {
        for (const CDllCase& test : cases) {
            SCOPED_TRACE(std::string(client) + ": " + test.Name);
            const CTempDir folder;
            InstallClient(folder, client);
            LeaveUpdate(folder, test.State);
            EXPECT_EQ(test.Result, RunClient(folder));
            EXPECT_EQ(test.TargetAfter, ReadFileText(folder.File("update.exe")));
            // Completed or refused, nothing is left for the next start.
            EXPECT_FALSE(PathExists(folder.File("update.kq")));
            EXPECT_FALSE(PathExists(folder.File("update.exe.tmp")));
        }
    }
}

} // namespace
