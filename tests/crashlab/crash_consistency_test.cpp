// A whole update cut by a power loss at each point that may make something durable, and killed at a hundred
// points of its run and of the client's hand-off: every file is its old or its new content after each, and the
// next start completes the update.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crashlab/update_lab.h"

namespace {

class CrashLabTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CLabSetup setup;
        setup.Programs = {{"crash_updater", CRASH_UPDATER_PATH}, {"kq.exe", KQ_STUB_PATH}};
        setup.Command = [](const std::string& folder, const std::string& base, const std::string& key) {
            return std::vector<std::string>{folder + "/crash_updater", base, key};
        };
        Lab = new CUpdateLab(setup);
    }
    static void TearDownTestSuite()
    {
        delete Lab;
        Lab = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ("", Lab->Failure());
        Lab->Cuts = 0;
    }

    static CUpdateLab* Lab;
};

CUpdateLab* CrashLabTest::Lab = nullptr;

TEST_F(CrashLabTest, PowerLostAtAnyDurabilityPointLeavesOldOrNew)
{
    const std::vector<CCutPoint> points = CUpdateLab::DurabilityPoints(Lab->RecordUpdate());
    ASSERT_GT(points.size(), 10u);
    std::vector<std::string> faults;
    for (const ELossMode mode : {ELossMode::OldBytes, ELossMode::Zeros})
        for (const CCutPoint& point : points)
            for (const std::string& fault : Lab->CutThenStart(point, mode))
                faults.push_back(std::string(mode == ELossMode::Zeros ? "zeros, " : "old bytes, ") + fault);
    EXPECT_EQ(std::vector<std::string>{}, faults);
    EXPECT_GE(Lab->Cuts, points.size()) << "most points recur in a run of the same update";
    std::printf("power cut at %zu points, twice each: %zu cuts happened\n", points.size(), Lab->Cuts);
}

TEST_F(CrashLabTest, UpdaterKilledAtAHundredPointsLeavesOldOrNew)
{
    const std::vector<CCutPoint> points = CUpdateLab::EvenlySpread(CUpdateLab::AllPoints(Lab->RecordUpdate()), 100);
    std::vector<std::string> faults;
    for (const CCutPoint& point : points)
        for (const std::string& fault : Lab->CutThenStart(point, ELossMode::None))
            faults.push_back(fault);
    EXPECT_EQ(std::vector<std::string>{}, faults);
    std::printf("killed at %zu points: %zu kills happened\n", points.size(), Lab->Cuts);
}

TEST_F(CrashLabTest, HandOffKilledAtEveryStepLeavesOldOrNew)
{
    Lab->RecordUpdate(false);
    Lab->PlaceClient();
    Lab->Fs.StartRecording();
    ASSERT_TRUE(Lab->RunStart());
    ASSERT_EQ(std::vector<std::string>{}, Lab->CompleteFaults()) << "the hand-off of a later start";
    const std::vector<CCutPoint> points = CUpdateLab::EvenlySpread(CUpdateLab::AllPoints(Lab->Fs.Recorded()), 100);
    std::vector<std::string> faults;
    for (const CCutPoint& point : points)
        for (const std::string& fault : Lab->CutThenStart(point, ELossMode::None, true))
            faults.push_back(fault);
    EXPECT_EQ(std::vector<std::string>{}, faults);
    std::printf("hand-off killed at %zu points: %zu kills happened\n", points.size(), Lab->Cuts);
}

// An update the window reported finished is on the disk for good: a power cut right after it loses none of it.
TEST_F(CrashLabTest, AFinishedUpdateSurvivesAPowerCut)
{
    for (const ELossMode mode : {ELossMode::OldBytes, ELossMode::Zeros}) {
        SCOPED_TRACE(mode == ELossMode::Zeros ? "zeros" : "old bytes");
        Lab->RecordUpdate();
        Lab->Fs.CutNow(mode);
        Lab->Fs.PowerOn();
        EXPECT_EQ(std::vector<std::string>{}, Lab->CompleteFaults());
    }
}

} // namespace
