// A download's file written to at its own size after it was opened: the size checks cannot
// see it, the file's modification time can.  A file replaced by a rename is another file;
// the open one still goes down whole, as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/operation/OperationFixture.h"

namespace {

using optest::Pattern;
using optest::WriteFile;

constexpr std::uint32_t kRam = 0x80100000;

// Passes every message on and, when the step begins (the file open, its bytes not yet
// read), changes the file once.
class ChangeWhenTheStepBegins : public IMainWindowSink {
public:
    ChangeWhenTheStepBegins(IMainWindowSink& next, std::function<void()> change)
        : next_(next), change_(std::move(change)) {}
    void PostMessage(WindowMessage message) override {
        if (message.message == WM_START_WAITING && change_) std::exchange(change_, nullptr)();
        next_.PostMessage(std::move(message));
    }

private:
    IMainWindowSink& next_;
    std::function<void()> change_;
};

class DownloadWrittenMeanwhile : public optest::OperationTest {
protected:
    unsigned Writes() const { return Calls("VaWriteBlk", "NvmeWriteBlk"); }
    std::wstring Path(const std::string& name) const { return folder_.wide() + plat::NarrowToWide(name); }
};

// The base's RAM code download and the QM4230's own, each with a file of 1000 bytes last
// written an hour ago (so that any write gives it another modification time).
TEST_F(DownloadWrittenMeanwhile, AFileWrittenAtItsSizeIsRefusedAndOneRenamedOverGoesDownWhole) {
    enum class Change { RewrittenInPlace, CopyAtTheOldSize, RenamedOver };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"its first half rewritten in place", Change::RewrittenInPlace},
        {"a longer file's copy that has reached the old size", Change::CopyAtTheOldSize},
        {"another file of its size renamed over it", Change::RenamedOver},
    };
    for (const bool qm4230 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(qm4230 ? "QM4230: " : "base: ") + c.what);
            if (qm4230) BuildByTable("QM4230", "NVMe", 4, 2);
            else Build(optest::kQM4340Sata);
            ASSERT_FALSE(HasFatalFailure());
            const auto code = Pattern(1000, 3);
            const auto other = Pattern(1500, 8);
            const std::filesystem::path file = folder_ / "banka1_llf.ram";
            WriteFile(file, code);
            std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
            ChangeWhenTheStepBegins sink(window_.sink, [&] {
                switch (c.change) {
                    case Change::RewrittenInPlace: {
                        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
                        f.write(reinterpret_cast<const char*>(other.data()), 500);
                        break;
                    }
                    case Change::CopyAtTheOldSize:
                        std::ofstream(file, std::ios::binary | std::ios::trunc)
                            .write(reinterpret_cast<const char*>(other.data()), 1000);
                        break;
                    case Change::RenamedOver:
                        WriteFile(folder_ / "new.ram", std::vector<std::uint8_t>(other.begin(), other.begin() + 1000));
                        std::filesystem::rename(folder_ / "new.ram", file);
                        break;
                }
            });
            op_->m_pMainWnd.sink = &sink;
            log_.Clear();

            const int result = op_->DownloadBanka1();
            op_->m_pMainWnd.sink = &window_.sink;
            if (c.change == Change::RenamedOver) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Memory(kRam, 1000), code) << "the file that was opened";
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadDataFromFile -> File " + Path("banka1_llf.ram") +
                                 L" was modified since it was opened\n"))
                << plat::WideToNarrow(log_.text);
            EXPECT_EQ(LastInfo(),
                      L"-- Step 00 -- Download banka1  -> Get data from file(" + Path("banka1_llf.ram") + L") fail");
            EXPECT_EQ(Writes(), 0u);
            EXPECT_EQ(Memory(kRam, 1000), std::vector<std::uint8_t>(1000, 0)) << "nothing of either file";
        }
    }
}

}  // namespace
