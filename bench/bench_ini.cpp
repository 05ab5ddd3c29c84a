// INI load and name lookups: CIniFile against SimpleIni on the same generated files.
//
// The loads are timed on a heap that holds every allocation and is never given back to the
// system, after one untimed load of the same file: the load's own work, the same for both
// readers.  glibc otherwise gives the free top of its heap back after a free of 64 KiB or
// more, and whether the release of a document does that depends on the document's shape
// rather than its size (a CIniFile document of more than about 900 sections holds a
// section list that large; SimpleIni keeps small nodes only); the next load then faults
// every page of its memory in again, which on some machines costs more than the whole
// parse.  That cost follows the memory a document holds, shown as heap_MiB.
#include <benchmark/benchmark.h>

#include <compare>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Bytes as they are, as CIniFile keeps them; Debian's header holds the template bodies
// behind SI_IMPLEMENTATION (its library is built against ICU, which is not wanted here).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "bench/BenchMain.h"
#include "foundation/IniFile.h"
#include "platform/text.h"

namespace {

struct Query {
    std::string section, name;      // narrow, for SimpleIni
    std::wstring wsection, wname;   // wide, for CIniFile
};

struct Fixture {
    std::string path;
    std::size_t bytes = 0;
    std::vector<Query> queries;
    Fixture() = default;
    Fixture(const Fixture&) = delete;
    ~Fixture() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

struct Shape {
    int sections, perSection, pad;
    auto operator<=>(const Shape&) const = default;
};

Shape ShapeOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
}

// A configuration-like file: `sections` sections of `perSection` names, each name and
// value `pad` bytes longer than the usual ones; the queries ask for names of random
// sections in a case the file does not use.
const Fixture& MakeFixture(const Shape& shape) {
    static std::map<Shape, Fixture> made;
    auto [it, fresh] = made.try_emplace(shape);
    Fixture& f = it->second;
    if (!fresh) return f;
    f.path = (std::filesystem::temp_directory_path() /
              ("bench_ini_" + std::to_string(getpid()) + "_" + std::to_string(shape.sections) + "x" +
               std::to_string(shape.perSection) + "+" + std::to_string(shape.pad) + ".ini"))
                 .string();
    const std::string namePad(static_cast<std::size_t>(shape.pad), 'L');
    const std::string valuePad(static_cast<std::size_t>(shape.pad), 'v');
    std::string text;
    char line[128];
    for (int s = 0; s < shape.sections; ++s) {
        std::snprintf(line, sizeof line, "[FW_SECTION_%03d]\r\n", s);
        text += line;
        for (int n = 0; n < shape.perSection; ++n) {
            std::snprintf(line, sizeof line, "0x%03x_4_FC_DIE_MAPPING_CE%d", n * 4, s);
            text += line;
            text += namePad;
            std::snprintf(line, sizeof line, "=0x%08x", n * 2654435761u);
            text += line;
            text += valuePad;
            text += "\r\n";
        }
        text += "\r\n";
    }
    if (std::FILE* out = std::fopen(f.path.c_str(), "wb")) {
        f.bytes = std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    const std::string queryPad(static_cast<std::size_t>(shape.pad), 'l');
    std::mt19937 rng(42);
    for (int q = 0; q < 4096; ++q) {
        const int s = static_cast<int>(rng() % static_cast<unsigned>(shape.sections));
        const int n = static_cast<int>(rng() % static_cast<unsigned>(shape.perSection));
        std::snprintf(line, sizeof line, "fw_section_%03d", s);
        Query query;
        query.section = line;
        std::snprintf(line, sizeof line, "0X%03X_4_fc_die_mapping_ce%d", n * 4, s);
        query.name = line + queryPad;
        query.wsection = plat::NarrowToWide(query.section);
        query.wname = plat::NarrowToWide(query.name);
        f.queries.push_back(std::move(query));
    }
    return f;
}

void SetCounters(benchmark::State& state) {
    state.counters["names"] = static_cast<double>(state.range(0) * state.range(1));
}

// The load's work: every section and every name of the file.
void CheckLoaded(benchmark::State& state, std::size_t sections, std::size_t names) {
    if (sections != static_cast<std::size_t>(state.range(0))) state.SkipWithError("sections missing");
    else if (names != static_cast<std::size_t>(state.range(0) * state.range(1))) state.SkipWithError("names missing");
}

// Heap bytes in use.
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks);
}

void SetHeapCounter(benchmark::State& state, double bytes) {
    state.counters["heap_MiB"] = bytes / (1024.0 * 1024.0);
}

void BM_Load_CIniFile(benchmark::State& state) {
    const Fixture& f = MakeFixture(ShapeOf(state));
    const std::wstring path = plat::NarrowToWide(f.path);
    CIniFile(path).ReadFromFile();
    const double before = HeapBytes();
    double held = 0;
    for (auto _ : state) {
        CIniFile ini(path);
        if (!ini.ReadFromFile()) state.SkipWithError("load failed");
        state.PauseTiming();
        if (held == 0) held = HeapBytes() - before;
        std::size_t names = 0;
        for (unsigned k = 0; k < ini.NumKeys(); ++k) names += ini.NumValuesAt(k);
        CheckLoaded(state, ini.NumKeys(), names);
        state.ResumeTiming();
    }
    SetCounters(state);
    SetHeapCounter(state, held);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void BM_Load_SimpleIni(benchmark::State& state) {
    const Fixture& f = MakeFixture(ShapeOf(state));
    CSimpleIniA().LoadFile(f.path.c_str());
    const double before = HeapBytes();
    double held = 0;
    for (auto _ : state) {
        CSimpleIniA ini;  // case-insensitive, one value per name, as CIniFile
        if (ini.LoadFile(f.path.c_str()) < 0) state.SkipWithError("load failed");
        CSimpleIniA::TNamesDepend sections;
        ini.GetAllSections(sections);
        state.PauseTiming();
        if (held == 0) held = HeapBytes() - before;
        std::size_t names = 0;
        for (const auto& section : sections) names += static_cast<std::size_t>(ini.GetSectionSize(section.pItem));
        CheckLoaded(state, sections.size(), names);
        state.ResumeTiming();
    }
    SetCounters(state);
    SetHeapCounter(state, held);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

// Random names over the whole file measure the memory the document occupies as much as the
// lookup; the same few names looked up again and again (as the program reads its settings)
// show the cost of the lookup itself.  `spread` is how many distinct queries are cycled.
void LookupCIniFile(benchmark::State& state, std::size_t spread) {
    const Fixture& f = MakeFixture(ShapeOf(state));
    CIniFile ini(plat::NarrowToWide(f.path));
    if (!ini.ReadFromFile()) state.SkipWithError("load failed");
    std::size_t q = 0;
    for (auto _ : state) {
        const Query& query = f.queries[q++ & (spread - 1)];
        std::wstring value = ini.GetValueByName(query.wsection, query.wname, L"");
        if (value.empty()) state.SkipWithError("not found");
        benchmark::DoNotOptimize(value);
    }
    SetCounters(state);
}

void LookupSimpleIni(benchmark::State& state, std::size_t spread) {
    const Fixture& f = MakeFixture(ShapeOf(state));
    CSimpleIniA ini;
    if (ini.LoadFile(f.path.c_str()) < 0) state.SkipWithError("load failed");
    std::size_t q = 0;
    for (auto _ : state) {
        const Query& query = f.queries[q++ & (spread - 1)];
        const char* value = ini.GetValue(query.section.c_str(), query.name.c_str(), nullptr);
        if (!value) state.SkipWithError("not found");
        benchmark::DoNotOptimize(value);
    }
    SetCounters(state);
}

void BM_Lookup_CIniFile(benchmark::State& state) { LookupCIniFile(state, 4096); }
void BM_Lookup_SimpleIni(benchmark::State& state) { LookupSimpleIni(state, 4096); }
void BM_LookupHot_CIniFile(benchmark::State& state) { LookupCIniFile(state, 16); }
void BM_LookupHot_SimpleIni(benchmark::State& state) { LookupSimpleIni(state, 16); }

// {sections, names per section, bytes added to each name and value}; 200 x 100 is the
// size of the comparison.  The same 80,000 names come in three shapes, and long names
// and values in two.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sections", "per", "pad"});
    for (const Shape& s : {Shape{200, 100, 0}, {10, 50, 0}, {50, 100, 0}, {800, 100, 0}, {200, 400, 0}, {3200, 25, 0},
                           {200, 100, 96}, {800, 100, 96}})
        b->Args({s.sections, s.perSection, s.pad});
}

BENCHMARK(BM_Load_CIniFile)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_SimpleIni)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_CIniFile)->Apply(Sizes);
BENCHMARK(BM_Lookup_SimpleIni)->Apply(Sizes);
BENCHMARK(BM_LookupHot_CIniFile)->Apply(Sizes);
BENCHMARK(BM_LookupHot_SimpleIni)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    // Setting either also stops glibc from moving its thresholds as the program frees;
    // without mappings of their own, large buffers (SimpleIni's copy of the file) stay in
    // the kept heap as well.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_MAX, 0);
    return benchmain::Run(argc, argv);
}
