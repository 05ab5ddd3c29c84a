// Every reader of a file that goes down to a drive takes the file's size and its bytes
// through one open.  Each reader's files are changed at the reader's open, the moment it has
// their size: one replaced then still goes down whole as it was opened; one that grew or
// shrank in place is refused, with a log line, before the drive is sent a byte.  A reader
// that opened the file a second time would send the new file's bytes, or a part of the old.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/operation/OperationFixture.h"

namespace {

// ---- a change once the size is taken -----------------------------------------------------

// The files to change once a reader has taken their size from an open (its fstat), by
// identity: a name may reach them by another path.  Each is changed once, as the size
// comes back to the reader.
struct SizeWatch {
    std::mutex lock;
    std::atomic<bool> armed{false};
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::function<void()>>> changes;
};
SizeWatch& Watch() {
    static SizeWatch watch;
    return watch;
}

void SizeTaken(dev_t device, ino_t inode) {
    SizeWatch& w = Watch();
    if (!w.armed.load()) return;
    std::function<void()> change;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        for (auto it = w.changes.begin(); it != w.changes.end(); ++it)
            if (it->first == std::make_pair(device, inode)) {
                change = std::move(it->second);
                w.changes.erase(it);
                break;
            }
        if (w.changes.empty()) w.armed = false;
    }
    if (change) change();
}

template <class Stat>
int StatThrough(const char* symbol, int (*&real)(int, Stat*), int fd, Stat* buffer) {
    if (!real) real = reinterpret_cast<int (*)(int, Stat*)>(::dlsym(RTLD_NEXT, symbol));
    const int result = real(fd, buffer);
    if (result == 0 && buffer) SizeTaken(buffer->st_dev, buffer->st_ino);
    return result;
}

}  // namespace

// The program's fstat calls pass through here on their way to the system's.
extern "C" int fstat(int fd, struct stat* buffer) {
    static int (*real)(int, struct stat*) = nullptr;
    return StatThrough("fstat", real, fd, buffer);
}

extern "C" int fstat64(int fd, struct stat64* buffer) {
    static int (*real)(int, struct stat64*) = nullptr;
    return StatThrough("fstat64", real, fd, buffer);
}

namespace {

using optest::Pattern;
using optest::WriteFile;

constexpr std::uint32_t kRam = 0x80100000;
constexpr std::size_t kMiB = 0x100000;
constexpr std::size_t kBlock = 512;

enum class Change { Replaced, Grew, Shrank };

struct ChangeCase {
    const char* what;
    Change change;
    double newSize;       // of the old size
    const wchar_t* line;  // the log line of a refusal, after the file's name
};

// The bytes the drive holds of one reader's download, and how many commands sent them.
struct Held {
    std::vector<std::uint8_t> bytes;
    unsigned sends = 0;
};

class DownloadOpens;

struct Reader {
    const char* name;
    std::function<void(DownloadOpens&)> build;
    std::vector<const char*> files;  // the first one's refusal is the one logged
    std::vector<std::size_t> sizes;
    std::function<int(DownloadOpens&)> run;
    // What the drive holds of the download; what it must hold of these old files.
    std::function<Held(DownloadOpens&)> held;
    std::function<std::vector<std::uint8_t>(const std::vector<std::vector<std::uint8_t>>&)> expected;
};

class DownloadOpens : public optest::OperationTest {
protected:
    static const std::vector<Reader>& Readers();
    // The RAM code's two blocks and the block after them.
    Held RamHeld(std::uint32_t at) const { return {Memory(at, 3 * kBlock), Writes()}; }

    unsigned Writes() const { return Calls("VaWriteBlk", "NvmeWriteBlk"); }
    std::vector<std::uint8_t> Running() const {
        std::vector<std::uint8_t> image;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { image = d.runningFirmware(); });
        return image;
    }
    unsigned FwSends() const {
        unsigned n = 0;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { n = static_cast<unsigned>(d.fwDownloadCalls().size()); });
        return n;
    }
    // The file changed as the case says once the reader has its size.
    void ChangeAtOpen(const std::filesystem::path& file, const ChangeCase& c, std::size_t oldSize, unsigned seed) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        const auto size = static_cast<std::size_t>(static_cast<double>(oldSize) * c.newSize);
        auto change = [file, c, oldSize, size, seed] {
            if (c.change == Change::Replaced) {
                const std::filesystem::path beside = file.string() + ".new";
                WriteFile(beside, Pattern(size, seed + 50));
                std::filesystem::rename(beside, file);
            } else if (c.change == Change::Grew) {
                const auto more = Pattern(size - oldSize, seed + 60);
                std::ofstream(file, std::ios::binary | std::ios::app)
                    .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
            } else {
                std::filesystem::resize_file(file, size);
            }
        };
        std::lock_guard<std::mutex> guard(Watch().lock);
        Watch().changes.push_back({{st.st_dev, st.st_ino}, change});
        Watch().armed = true;
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(Watch().lock);
            Watch().changes.clear();
            Watch().armed = false;
        }
        optest::OperationTest::TearDown();
    }
};

// The old files' bytes at their places, zeros between and after: what the drive must hold.
std::vector<std::uint8_t> Placed(const std::vector<std::vector<std::uint8_t>>& files,
                                 const std::vector<std::size_t>& places, std::size_t length) {
    std::vector<std::uint8_t> out(length, 0);
    for (std::size_t i = 0; i < files.size(); ++i)
        std::copy(files[i].begin(), files[i].end(), out.begin() + static_cast<std::ptrdiff_t>(places[i]));
    return out;
}

const std::vector<Reader>& DownloadOpens::Readers() {
    static const std::vector<Reader> readers = {
        {"RAM code (the base's download)", [](DownloadOpens& t) { t.Build(optest::kQM4340Sata); }, {"banka1_llf.ram"},
         {1000}, [](DownloadOpens& t) { return t.op_->DownloadBanka1(); },
         [](DownloadOpens& t) { return t.RamHeld(kRam); },
         [](const auto& old) { return Placed(old, {0}, 3 * kBlock); }},
        {"RAM code (QM4230's own)", [](DownloadOpens& t) { t.BuildByTable("QM4230", "NVMe", 4, 2); },
         {"banka1_llf.ram"}, {1000}, [](DownloadOpens& t) { return t.op_->DownloadBanka1(); },
         [](DownloadOpens& t) { return t.RamHeld(kRam); },
         [](const auto& old) { return Placed(old, {0}, 3 * kBlock); }},
        {"configuration image", [](DownloadOpens& t) { t.Build(optest::kQM4340Sata); }, {"config.bin"}, {1000},
         [](DownloadOpens& t) { return t.op_->DownloadConfig(); },
         [](DownloadOpens& t) { return Held{t.Memory(optest::kQM4340Sata.config, 2 * kBlock), t.Writes()}; },
         [](const auto& old) {
             auto bytes = Placed(old, {0}, 2 * kBlock);
             std::fill(bytes.begin() + 0x40, bytes.begin() + 0x58, 0);  // no serial number was chosen
             return bytes;
         }},
        {"FC tables", [](DownloadOpens& t) { t.Build(optest::kQM4340Sata); },
         {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin", "seed_table.bin"},
         {700, 300, 512, 100}, [](DownloadOpens& t) { return t.op_->DownloadFcTables(); },
         [](DownloadOpens& t) { return Held{t.Memory(optest::kQM4340Sata.fcTables, 4 * kBlock + 512), t.Writes()}; },
         [](const auto& old) { return Placed(old, {0, 700, 1000, 1512}, 4 * kBlock + 512); }},
        {"firmware update (the base's)",
         [](DownloadOpens& t) {
             t.Build(optest::kQM4340Sata);
             t.ssd_->m_ullLbaCount = 2 * 1048576;
         },
         {"sata_bank_dram_pm.ram"}, {kMiB}, [](DownloadOpens& t) { return t.op_->UpdateFirmware(); },
         [](DownloadOpens& t) { return Held{t.Running(), t.FwSends()}; },
         [](const auto& old) { return old[0]; }},
        {"firmware update (QM4340's image and tables)",
         [](DownloadOpens& t) {
             t.BuildByTable("QM4340", "SATA", VtxSSD::kTypeQM4340, 0, "Edition=0\n");
             t.ssd_->m_nIcVersion = VtxSSD::kTypeQM4340;
             t.ssd_->m_nIcEdition = 0;
             t.ssd_->m_ullLbaCount = 2 * 1048576;
         },
         {"bank_imem.ram", "parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
          "seed_table.bin"},
         {100 * 1024, 3000, 2048, 200, 512}, [](DownloadOpens& t) { return t.op_->UpdateFirmware(); },
         [](DownloadOpens& t) { return Held{t.Running(), t.FwSends()}; },
         [](const auto& old) {
             // The image in whole KiB, each table in whole blocks; the image and 16 KiB sent.
             const std::size_t tableAt = 100 * 1024;
             return Placed(old, {0, tableAt, tableAt + 3072, tableAt + 3072 + 2048, tableAt + 3072 + 2048 + 512},
                           100 * 1024 + 16384);
         }},
    };
    return readers;
}

TEST_F(DownloadOpens, EveryReaderTakesItsFileThroughTheOneOpenItChangesAt) {
    const ChangeCase cases[] = {
        {"replaced by a longer file", Change::Replaced, 1.5, nullptr},
        {"replaced by a shorter file", Change::Replaced, 0.6, nullptr},
        {"grew in place", Change::Grew, 1.5, L"grew past its %u bytes since its size was taken\n"},
        {"shrank in place", Change::Shrank, 0.6, L"shrank to %u bytes since its size, %u, was taken\n"},
    };
    for (const Reader& r : Readers()) {
        for (const ChangeCase& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            r.build(*this);
            ASSERT_FALSE(HasFatalFailure());
            std::vector<std::vector<std::uint8_t>> old;
            for (std::size_t i = 0; i < r.files.size(); ++i) {
                old.push_back(Pattern(r.sizes[i], 20 + static_cast<unsigned>(i)));
                WriteFile(folder_ / r.files[i], old.back());
                ChangeAtOpen(folder_ / r.files[i], c, r.sizes[i], static_cast<unsigned>(i));
                ASSERT_FALSE(HasFatalFailure());
            }
            log_.Clear();

            const int result = r.run(*this);
            EXPECT_FALSE(Watch().armed.load()) << "a file was never opened";
            const Held held = r.held(*this);
            if (!c.line) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(held.bytes, r.expected(old)) << "the files as they were opened, whole";
            } else {
                const auto first = static_cast<unsigned>(r.sizes[0]);
                const auto now = static_cast<unsigned>(static_cast<double>(first) * c.newSize);
                const std::wstring line = c.change == Change::Grew ? plat::Format(c.line, first) : plat::Format(c.line, now, first);
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadDataFromFile -> File " + folder_.wide() +
                                     plat::NarrowToWide(r.files[0]) + L" " + line))
                    << plat::WideToNarrow(log_.text);
                EXPECT_EQ(held.sends, 0u) << "nothing goes down of a file that changed";
            }
        }
    }
}

}  // namespace
