// Every production flow of every family run end to end on the bench as a production line
// runs it: start at state 0; while a stage passes with WM_MP_PASS naming the next state,
// the line restarts the drive, finds it again through the family's own rescan and starts
// the flow again with that state.  Each run ends where the family's flow ends (a pass or the
// failure it keeps), through the reboots and re-enumerations the flow itself does, with a
// drive that starts in LLF mode, in its SPI code or in EA mode, and one that returns late
// or as a new instance.  Afterwards: the messages posted, the status texts, the drive's
// mode, what it holds (the SPI image and flash type, the configuration image, the LLF
// commands that erased or formatted its NAND) and the open/close balance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FlowLines.h"

namespace {

using namespace flowline;
using optest::StepTexts;

class FlowsEndToEnd : public FlowLineTest {
protected:
    // Starts the flow at each state in turn; every start but the last passes its stage and
    // names the next state.  Returns the last start's result; the status texts of all.
    int RunLine(const std::vector<int>& states, Entry entry) {
        int result = 0;
        std::vector<std::wstring> texts;
        for (std::size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "start at state " << states[i]);
            window_.sink.Clear();
            result = Start(entry, states[i]);
            const auto stage = Texts(WM_UPDATE_DEVICE_INFO);
            texts.insert(texts.end(), stage.begin(), stage.end());
            if (i + 1 == states.size()) break;
            EXPECT_EQ(result, 1);
            EXPECT_EQ(MpMessages(), (std::vector<Posted>{{WM_MP_PASS, states[i + 1], 0}}));
            EXPECT_TRUE(RestartAndFind());
        }
        texts_ = texts;
        return result;
    }

    std::vector<std::wstring> texts_;
};

TEST_F(FlowsEndToEnd, EveryFlowRunsToItsEndAsAProductionLineRunsIt) {
    for (const LineRun& r : kRuns) {
        SCOPED_TRACE(r.name);
        BuildRun(r);
        if (HasFatalFailure()) return;
        const bool tagBefore = DownloadTagSet();
        const sim::DevInstId nodeBefore = Disk();
        const bool beside = std::string(r.keys).find("[neighbour]") != std::string::npos;
        const std::vector<std::uint8_t> neighbourSpi =
            beside ? sim::TheBench().ReadMemory(kNeighbour, kSpiImage, image_.size()) : std::vector<std::uint8_t>{};
        const int result = RunLine(r.states, r.entry);

        Steps texts;
        for (const Steps& stage : r.stages) {
            const Steps numbered = StepTexts(stage);
            texts.insert(texts.end(), numbered.begin(), numbered.end());
        }
        EXPECT_EQ(texts_, texts);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(MpMessages(), r.end);
        EXPECT_EQ(Mode(), r.mode);
        EXPECT_EQ(ssd_->m_devInst, Disk()) << "the drive object addresses the drive as it came back";
        if (r.keys == kEaNew || beside) {
            EXPECT_NE(Disk(), nodeBefore) << "it came back as a new instance";
        }
        if (beside) {
            SCOPED_TRACE("the neighbour");
            EXPECT_EQ(sim::TheBench().RebootModes(kNeighbour), std::vector<int>{});
            EXPECT_EQ(sim::TheBench().LlfCalls(kNeighbour).size(), 0u);
            EXPECT_EQ(sim::TheBench().ReadMemory(kNeighbour, kSpiImage, image_.size()), neighbourSpi);
            EXPECT_TRUE(sim::TheBench().State(kNeighbour).eaMode);
            EXPECT_NE(ssd_->m_devInst, sim::TheBench().Nodes(kNeighbour)->device);
        }
        EXPECT_EQ(TakenLlfCommands(), r.llf);
        switch (r.spi) {
        case Spi::Written:
            EXPECT_EQ(Memory(kSpiImage, image_.size()), image_);
            EXPECT_EQ(SpiFlashType(), r.efuse ? 0xFFFFFFFFu : kFlashType);
            EXPECT_TRUE(DownloadTagSet());
            break;
        case Spi::TagCleared:
            EXPECT_FALSE(DownloadTagSet());
            break;
        case Spi::Untouched:
            EXPECT_EQ(DownloadTagSet(), tagBefore);
            break;
        }
        if (r.efuse) {
            EXPECT_EQ(FusedWord(kEfuseFlashType), kFlashType);
        }
        if (r.llf.size() > 1) {
            EXPECT_TRUE(HoldsConfigImage());
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// The format's initialise command refused: what an earlier command of the flow left (the
// erase's "done", the unlock's job the flow never polled), across the reset between, must
// not end its polls.
TEST_F(FlowsEndToEnd, ARefusedFormatInitFailsTheFlowWhateverRanBefore) {
    struct Case {
        const char* name;
        const char* keys;
        Flow flow;
        Steps before;  // the steps before the format
    } cases[] = {
        {"whole system, after the erase", "Mode=normal\n", Flow::WholeSystem,
         Cat({{kPartition}, kEraseInLlf, {kRomAlready, kSpi, kSettings, kReset}})},
        {"normal from EA mode, after the unlock", "Mode=normal\nEaMode=1\n", Flow::Normal,
         Cat({{kRom}, kUnlock, {kSpi, kSettings, kSpiCode}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(kQM4120Sata, c.keys, c.flow);
        if (HasFatalFailure()) return;
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"PROGRAM_EFUSE", L"0"), 1);
        ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaLLFInit", 2));  // the format's
        EXPECT_EQ(RunLine({0}, Entry::Start), 0);
        EXPECT_EQ(texts_, StepTexts(Cat({c.before, {kCheck, kBanka1, kConfig, L"Llf Init -> Timeout"}})));
        EXPECT_EQ(MpMessages(), std::vector<Posted>{kFinishedFail});
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4120Sata::LlfInitWithoutHub -> [DUT 1] Llf init fail"));
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

}  // namespace
