// Loading large configuration files: many values in one group and many groups, each
// beside the time to read the same file's bytes (the floor any load stands on); and the same
// shapes as registry-export files read into a key tree (many values in one key, many keys).
// Beside them a floor with no store of ours: the same files' lines cut into names and values,
// and those put into a standard hash map, so that what ten times the data costs on this
// machine can be told from what our stores add to it.
// The "AtStart" variants time a load as the program makes it at its start: the caches hold
// nothing of an earlier load, and the store is kept (it is freed at the end, untimed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "platform/files.h"

namespace {

enum Shape { kValuesInOneGroup = 0, kGroups = 1 };

std::string Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/bench-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Written once per shape and count by the store itself, so the file is what a save makes.
const std::string& FileFor(Shape shape, int count) {
  static std::map<std::pair<int, int>, std::string> files;
  std::string& path = files[{shape, count}];
  if (!path.empty()) return path;
  path = Folder() + "/" + (shape == kGroups ? "groups-" : "values-") + std::to_string(count) + ".cfg";
  CConfigFile cfg;
  char name[32];
  CFGGROUP* one = shape == kValuesInOneGroup ? cfg.FindOrAddGroup("Settings") : nullptr;
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%s %d", shape == kGroups ? "Element" : "Value", i);
    CFGGROUP* g = one ? one : cfg.FindOrAddGroup(name);
    if (i % 2) cfg.SetDword(g, one ? name : "Type", static_cast<uint32_t>(i));
    else cfg.SetString(g, one ? name : "Data", "some text of a value");
  }
  if (!cfg.Save(path.c_str())) std::abort();
  return path;
}

// The key tree's file of that shape, written by the tree itself.
const std::string& RegFileFor(Shape shape, int count) {
  static std::map<std::pair<int, int>, std::string> files;
  std::string& path = files[{shape, count}];
  if (!path.empty()) return path;
  path = Folder() + "/" + (shape == kGroups ? "keys-" : "keyvalues-") + std::to_string(count) + ".reg";
  CKeyTree tree;
  char name[32];
  CRegValueList* one = shape == kValuesInOneGroup ? tree.GetOrAddKey("Settings") : nullptr;
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%s %d", shape == kGroups ? "Folder" : "Value", i);
    CRegValueList* key = one ? one : tree.GetOrAddKey(name);
    if (i % 2) key->SetDword(one ? name : "Port", static_cast<uint32_t>(i));
    else key->SetString(one ? name : "Path", "some text of a value");
  }
  if (!tree.SaveRegFile(path.c_str())) std::abort();
  return path;
}

// Overwrites more memory than the processor's caches below the last level hold, so that
// a load finds none of its file, store or allocator state there.
void EvictCaches() {
  static std::vector<char> sweep(64u << 20);
  static char round = 0;
  ++round;
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = round;
  benchmark::ClobberMemory();
}

template <typename Store, typename LoadIt>
void LoadAtStart(benchmark::State& state, const std::string& path, LoadIt load) {
  for (auto _ : state) {
    state.PauseTiming();
    EvictCaches();
    state.ResumeTiming();
    auto store = std::make_unique<Store>();
    if (!load(*store, path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store.get());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_KeyTreeLoadAtStart(benchmark::State& state) {
  const std::string& path = RegFileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  LoadAtStart<CKeyTree>(state, path, [](CKeyTree& tree, const std::string& file) { return tree.LoadRegFile(file.c_str()); });
}

void BM_ConfigLoadAtStart(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  LoadAtStart<CConfigFile>(state, path, [](CConfigFile& cfg, const std::string& file) { return cfg.Load(file.c_str()); });
}

void BM_KeyTreeLoad(benchmark::State& state) {
  const std::string& path = RegFileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    CKeyTree tree;
    if (!tree.LoadRegFile(path.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tree.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_ConfigLoad(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    CConfigFile cfg;
    if (!cfg.Load(path.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(cfg.GroupCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_ReadFileBytes(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  size_t size = 0;
  for (auto _ : state) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) state.SkipWithError("read failed");
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The lines of a configuration or registry-export file as group (or key), name and data, cut
// at the brackets and the first '=' and nothing decoded: less than either reader does.
template <typename Take>
void CutLines(std::string_view text, Take take) {
  std::string_view group;
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      group = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    take(group, line.substr(0, equals), line.substr(equals + 1));
  }
}

// The file's values in a standard hash map, keyed by group and name.
void MapFloor(benchmark::State& state, const std::string& path) {
  size_t count = 0;
  for (auto _ : state) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) state.SkipWithError("read failed");
    std::unordered_map<std::string, std::string> values;
    std::string key;
    CutLines(bytes, [&](std::string_view group, std::string_view name, std::string_view data) {
      key.assign(group);
      key += '\n';
      key += name;
      values.emplace(key, data);
    });
    count = values.size();
    benchmark::DoNotOptimize(values.size());
  }
  state.counters["values"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The file's lines only cut into pieces that point into it.
void LinesFloor(benchmark::State& state, const std::string& path) {
  struct Piece {
    std::string_view group, name, data;
  };
  for (auto _ : state) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) state.SkipWithError("read failed");
    std::vector<Piece> pieces;
    CutLines(bytes, [&](std::string_view group, std::string_view name, std::string_view data) {
      pieces.push_back({group, name, data});
    });
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_ConfigFloorMap(benchmark::State& state) {
  MapFloor(state, FileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1))));
}
void BM_ConfigFloorLines(benchmark::State& state) {
  LinesFloor(state, FileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1))));
}
void BM_KeyTreeFloorMap(benchmark::State& state) {
  MapFloor(state, RegFileFor(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1))));
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int n : {10000, 20000, 40000, 100000, 1000000}) b->Args({kValuesInOneGroup, n});
  for (int n : {10000, 100000, 1000000}) b->Args({kGroups, n});
  b->ArgNames({"groups", "count"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ConfigLoad)->Apply(Shapes);
BENCHMARK(BM_ReadFileBytes)->Apply(Shapes);
BENCHMARK(BM_KeyTreeLoad)->Apply(Shapes);
BENCHMARK(BM_ConfigLoadAtStart)->Apply(Shapes);
BENCHMARK(BM_KeyTreeLoadAtStart)->Apply(Shapes);
BENCHMARK(BM_ConfigFloorMap)->Apply(Shapes);
BENCHMARK(BM_ConfigFloorLines)->Apply(Shapes);
BENCHMARK(BM_KeyTreeFloorMap)->Apply(Shapes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The files go with the run.
  const std::string folder = Folder();
  for (int shape : {kValuesInOneGroup, kGroups})
    for (int n : {10000, 20000, 40000, 100000, 1000000}) {
      unlink((folder + "/" + (shape == kGroups ? "groups-" : "values-") + std::to_string(n) + ".cfg").c_str());
      unlink((folder + "/" + (shape == kGroups ? "keys-" : "keyvalues-") + std::to_string(n) + ".reg").c_str());
    }
  rmdir(folder.c_str());
  return 0;
}
