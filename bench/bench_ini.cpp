// INI load and name lookups: CIniFile against SimpleIni on the same generated files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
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

#include "foundation/IniFile.h"
#include "platform/text.h"

namespace {

struct Query {
    std::string section, name;      // narrow, for SimpleIni
    std::wstring wsection, wname;   // wide, for CIniFile
};

struct Fixture {
    std::string path;
    std::vector<Query> queries;
    Fixture() = default;
    Fixture(const Fixture&) = delete;
    ~Fixture() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// A configuration-like file: `sections` sections of `perSection` names; the queries ask
// for names of random sections in a case the file does not use.
const Fixture& MakeFixture(int sections, int perSection) {
    static std::map<std::pair<int, int>, Fixture> made;
    auto [it, fresh] = made.try_emplace({sections, perSection});
    Fixture& f = it->second;
    if (!fresh) return f;
    f.path = (std::filesystem::temp_directory_path() /
              ("bench_ini_" + std::to_string(getpid()) + "_" + std::to_string(sections) + "x" +
               std::to_string(perSection) + ".ini"))
                 .string();
    std::string text;
    char line[128];
    for (int s = 0; s < sections; ++s) {
        std::snprintf(line, sizeof line, "[FW_SECTION_%03d]\r\n", s);
        text += line;
        for (int n = 0; n < perSection; ++n) {
            std::snprintf(line, sizeof line, "0x%03x_4_FC_DIE_MAPPING_CE%d=0x%08x\r\n", n * 4, s, n * 2654435761u);
            text += line;
        }
        text += "\r\n";
    }
    if (std::FILE* out = std::fopen(f.path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    std::mt19937 rng(42);
    for (int q = 0; q < 4096; ++q) {
        const int s = static_cast<int>(rng() % static_cast<unsigned>(sections));
        const int n = static_cast<int>(rng() % static_cast<unsigned>(perSection));
        std::snprintf(line, sizeof line, "fw_section_%03d", s);
        Query query;
        query.section = line;
        std::snprintf(line, sizeof line, "0X%03X_4_fc_die_mapping_ce%d", n * 4, s);
        query.name = line;
        query.wsection = plat::NarrowToWide(query.section);
        query.wname = plat::NarrowToWide(query.name);
        f.queries.push_back(std::move(query));
    }
    return f;
}

void SetCounters(benchmark::State& state) {
    state.counters["names"] = static_cast<double>(state.range(0) * state.range(1));
}

void BM_Load_CIniFile(benchmark::State& state) {
    const Fixture& f = MakeFixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::wstring path = plat::NarrowToWide(f.path);
    for (auto _ : state) {
        CIniFile ini(path);
        benchmark::DoNotOptimize(ini.ReadFromFile());
        if (ini.NumKeys() != static_cast<unsigned>(state.range(0))) state.SkipWithError("short read");
    }
    SetCounters(state);
}

void BM_Load_SimpleIni(benchmark::State& state) {
    const Fixture& f = MakeFixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        CSimpleIniA ini;  // case-insensitive, one value per name, as CIniFile
        if (ini.LoadFile(f.path.c_str()) < 0) state.SkipWithError("load failed");
        CSimpleIniA::TNamesDepend sections;
        ini.GetAllSections(sections);
        if (sections.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("short read");
    }
    SetCounters(state);
}

// Random names over the whole file measure the memory the document occupies as much as the
// lookup; the same few names looked up again and again (as the program reads its settings)
// show the cost of the lookup itself.  `spread` is how many distinct queries are cycled.
void LookupCIniFile(benchmark::State& state, std::size_t spread) {
    const Fixture& f = MakeFixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CIniFile ini(plat::NarrowToWide(f.path));
    ini.ReadFromFile();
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
    const Fixture& f = MakeFixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CSimpleIniA ini;
    ini.LoadFile(f.path.c_str());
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

// {sections, names per section}; 200 x 100 is the size of the comparison.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sections", "per"});
    for (auto [s, n] : {std::pair{200, 100}, {10, 50}, {50, 100}, {800, 100}, {200, 400}}) b->Args({s, n});
}

BENCHMARK(BM_Load_CIniFile)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_SimpleIni)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_CIniFile)->Apply(Sizes);
BENCHMARK(BM_Lookup_SimpleIni)->Apply(Sizes);
BENCHMARK(BM_LookupHot_CIniFile)->Apply(Sizes);
BENCHMARK(BM_LookupHot_SimpleIni)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
