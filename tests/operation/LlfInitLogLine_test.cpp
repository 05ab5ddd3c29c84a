// LLFInit's line for a failed image conversion names the two files the library was given,
// in the debug log as every path is written there: the folder's own characters, and a byte
// of the name that is no part of a UTF-8 character as \x and two hex digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "foundation/define.h"
#include "operation/NandFlashConfig.h"
#include "platform/program_folder.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::ReadFile;

// The debug log file's text (UTF-16LE after its byte-order mark).
std::wstring DebugLogText(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("XDLOG_", 0) != 0) continue;
        const auto bytes = ReadFile(entry.path());
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
        return plat::FromUtf16(units);
    }
    return std::wstring();
}

class LlfInitLogLine : public optest::OperationTest {
protected:
    void TearDown() override {
        CloseDebugLog();
        g_bDebugLogEnabled = 0;
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            NandFlashConfig::ClearConfigInfo();
        }
        OperationTest::TearDown();
    }
};

// The library failing as the bench plans it, and for want of the configuration file (the
// library's own line names it too).
TEST_F(LlfInitLogLine, AFailedConversionNamesTheFilesTheLibraryWasGivenAsTheLogWritesPaths) {
    // A folder named in UTF-8 (a Chinese character) with one byte that is not UTF-8.
    const std::filesystem::path folder = folder_.path() / "caf\xE9 \xE7\x94\xB5";
    const std::wstring shown = plat::NarrowToWide(folder_.path().string()) + L"/caf\\xe9 \u7535/";
    std::filesystem::create_directory(folder);
    const std::wstring wide = plat::FromFsPath(folder.string()) + L"/";
    plat::SetProgramFolder(wide);
    for (const bool planned : {true, false}) {
        SCOPED_TRACE(planned ? "the library fails" : "no configuration file");
        if (planned) dctest::WriteLlfFolder(folder);
        else std::filesystem::remove(folder / "llf_config.ini");
        Build(optest::kQM4340Sata);
        ASSERT_FALSE(HasFatalFailure());
        window_.host.SetLlfConfig(wide + L"llf_config.ini", wide);
        if (planned) {
            ASSERT_TRUE(sim::TheBench().AddFault(key_, "NvmeConfigToBin"));
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("XDLOG_", 0) == 0) std::filesystem::remove(entry.path());
        g_bDebugLogEnabled = 1;
        StartDebugLog();

        EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
        CloseDebugLog();
        g_bDebugLogEnabled = 0;
        const std::wstring text = DebugLogText(folder);
        std::wsmatch line;
        ASSERT_TRUE(std::regex_search(text, line,
                                      std::wregex(L"MPTestOperation::DownloadFileAndLLFInit -> \\[DUT 0\\] "
                                                  L"NvmeConfigToBin\\((.*), (.*)\\) fail\r\n")))
            << plat::WideToNarrow(text);
        EXPECT_EQ(line[1].str(), shown + L"llf_config.ini");
        const std::wstring image = line[2].str();
        EXPECT_EQ(image.substr(0, shown.size()), shown) << plat::WideToNarrow(image);
        EXPECT_TRUE(std::regex_match(image.substr(std::min(image.size(), shown.size())),
                                     std::wregex(L"\\.dc-[0-9a-f]{8}\\.tmp")))
            << "the new file beside config.bin, not config.bin: " << plat::WideToNarrow(image);
        EXPECT_EQ(text.find(L"NvmeConfigToBin -> cannot read " + shown + L"llf_config.ini\r\n") != std::wstring::npos,
                  !planned)
            << plat::WideToNarrow(text);
        ASSERT_FALSE(window_.host.Boxes().empty());
        EXPECT_EQ(window_.host.Boxes().back().text, L"LLF Init Fail");
    }
}

}  // namespace
