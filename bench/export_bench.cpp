// SPDX-License-Identifier: GPL-3.0-or-later
// The export as a user's run would do it, beside the floor of the work it
// cannot avoid.
//
// For each store size the store maker writes a store (100 groups plus Mail,
// long-message files included); then, alternating, round by round:
//   the export:  merpsion-cli get-messages --all-groups, a child process,
//                timed from start to exit (wall, and user + system time),
//                with its peak memory (ru_maxrss);
//   its floor:   export_floor, one thread on libsqlite3: per message table
//                one SELECT of the exported fields of the unread records
//                (Read 0 or NULL), every column of every row touched, the
//                long-message files they name read, and the files of the
//                export's set written with the same names and sizes, and
//                timed the same way;
//   the floor with the flush: export_floor --flush, the same with each file
//                of the set and its directory flushed to the disk, as the
//                export flushes its set before it replaces the last one (a
//                power cut then leaves one whole set or the other).
// Each round gives the export's wall and CPU time over each floor's; the
// ratios printed are the medians of the rounds, the times the best round
// with the spread of all rounds beside it. The output's bytes and checksum
// are checked to be the same in every round, so a faster export can show
// that it writes the same set.
//
//   export_bench [--sizes N:UNREAD,...] [--rounds R] [--groups G] [--seed S]
//                [--cpus LIST] [--dir DIR] [--keep]
//
// The default sizes are 100k, 400k and 1M messages, each at 20% and 60%
// unread: at 20% no group of 100k reaches the palmtop's limit of 999
// messages, at 60% most groups are cut there. --cpus 0,1 runs the export and
// its floor on those processors only (as taskset -c 0,1 would). With --dir
// the stores are kept in DIR and made again only when their options change.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace {

using namespace merpsion::bench;

using Size = StoreSize;

struct Options {
  std::vector<Size> sizes = {{100000, 0.2}, {100000, 0.6},  {400000, 0.2},
                             {400000, 0.6}, {1000000, 0.2}, {1000000, 0.6}};
  int rounds = 5;
  int groups = 100;
  unsigned seed = 1;
  std::string cpus;
  std::string dir;
  bool keep = false;
};

// Makes the store unless the workspace already holds one made with the same options.
fs::path makeStore(const Workspace& ws, const Options& o, const Size& size) {
  const std::vector<std::string> args = {
      "--seed",   std::to_string(o.seed),   "--messages", std::to_string(size.messages),
      "--groups", std::to_string(o.groups), "--unread",   format("%g", size.unread)};
  std::string made;
  for (const auto& a : args) made += a + " ";
  const fs::path dir =
      ws.root() / format("store-%ld-%d-%g-%u", size.messages, o.groups, size.unread, o.seed);
  const fs::path stamp = dir / "made-with";
  if (ws.given() && fs::exists(stamp) && readText(stamp) == made) return dir;
  fs::remove_all(dir);
  std::vector<std::string> argv = {program("merpsion-storemaker").string(), dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const Run r = runChecked(argv, ws.root());
  std::fprintf(stderr, "store of %ld messages made in %.1f s\n", size.messages, r.seconds);
  writeText(stamp, made);
  return dir;
}

// The unread messages the export left out at the limits, from its progress lines
// ("2075 messages of Mail were not transferred: ...").
struct LeftOut {
  long messages = 0;
  long tables = 0;
};

LeftOut leftOut(const std::string& progress) {
  LeftOut l;
  std::size_t pos = 0;
  while (pos < progress.size()) {
    std::size_t end = progress.find('\n', pos);
    if (end == std::string::npos) end = progress.size();
    const std::string line = progress.substr(pos, end - pos);
    pos = end + 1;
    if (line.find(" not transferred") == std::string::npos) continue;
    l.messages += std::atol(line.c_str());
    ++l.tables;
  }
  return l;
}

struct Figures {
  Size size;
  long unread = 0;  // unread records, as the floor counted them
  Samples exportTime, floorTime, exportCpu, floorCpu, wallRatio, cpuRatio;
  // The floor with the set flushed.
  Samples flushedTime, flushedCpu, flushedWallRatio, flushedCpuRatio;
  long peakKb = 0, floorPeakKb = 0;
  std::uint64_t outBytes = 0;
  std::string checksum;
  LeftOut dropped;
};

// "NAME SIZE" lines of the regular files of dir, for the floor to write.
std::string setList(const fs::path& dir) {
  std::string list;
  for (const auto& name : fileNames(dir))
    list += name + " " + std::to_string(fs::file_size(dir / name)) + "\n";
  return list;
}

Figures measure(const Workspace& ws, const Options& o, const Size& size) {
  Figures f;
  f.size = size;
  const fs::path store = makeStore(ws, o, size);
  const fs::path prog = ws.root() / format("program-%ld-%g", size.messages, size.unread);
  const fs::path scratch = ws.root() / "floor";
  const fs::path progress = ws.root() / "export-progress.txt";
  const fs::path floorSaid = ws.root() / "floor-said.txt";
  const fs::path list = ws.root() / "set-list.txt";
  const std::string cli = program("merpsion-cli").string();
  const std::string floorProgram = program("export_floor").string();
  fs::remove_all(prog);
  fs::create_directories(prog);
  runChecked({cli, "setup", "--merrowdir", store.string()}, prog);

  // The floor's files stay from one round to the next: like the export, it
  // replaces the last round's set.
  emptyDirectory(scratch);
  for (int round = 0; round < o.rounds; ++round) {
    flushDisks();
    const Run e =
        runChecked({cli, "get-messages", "--all-groups"}, prog, {{}, progress.string(), {}});
    const std::string said = readText(progress);
    if (said.find("Processing complete") == std::string::npos)
      throw std::runtime_error("the export did not say \"Processing complete\"; see " +
                               progress.string());
    const fs::path topsion = prog / "topsion";
    const std::uint64_t bytes = directoryBytes(topsion);
    const std::string sum = directoryChecksum(topsion);
    if (round == 0) {
      f.outBytes = bytes;
      f.checksum = sum;
      f.dropped = leftOut(said);
      writeText(list, setList(topsion));
    } else if (bytes != f.outBytes || sum != f.checksum) {
      throw std::runtime_error("the export wrote a different set in round " +
                               std::to_string(round + 1));
    }
    f.exportTime.add(e.seconds);
    f.exportCpu.add(e.cpuSeconds);
    f.peakKb = std::max(f.peakKb, e.peakKb);

    flushDisks();
    const Run fl = runChecked({floorProgram, store.string(), scratch.string(), list.string()}, prog,
                              {{}, floorSaid.string(), {}});
    if (directoryBytes(scratch) != f.outBytes)
      throw std::runtime_error("the floor wrote other bytes than the export");
    f.unread = std::atol(readText(floorSaid).c_str());
    f.floorTime.add(fl.seconds);
    f.floorCpu.add(fl.cpuSeconds);
    f.floorPeakKb = std::max(f.floorPeakKb, fl.peakKb);
    f.wallRatio.add(e.seconds / fl.seconds);
    f.cpuRatio.add(e.cpuSeconds / fl.cpuSeconds);

    flushDisks();
    const Run ff =
        runChecked({floorProgram, "--flush", store.string(), scratch.string(), list.string()}, prog,
                   {{}, floorSaid.string(), {}});
    if (directoryBytes(scratch) != f.outBytes)
      throw std::runtime_error("the floor with the flush wrote other bytes than the export");
    f.flushedTime.add(ff.seconds);
    f.flushedCpu.add(ff.cpuSeconds);
    f.flushedWallRatio.add(e.seconds / ff.seconds);
    f.flushedCpuRatio.add(e.cpuSeconds / ff.cpuSeconds);
    std::fprintf(stderr,
                 "  %ld messages at %.0f%%, round %d: export %.3f s (cpu %.3f), floor %.3f s (cpu "
                 "%.3f), flushed floor %.3f s (cpu %.3f)\n",
                 size.messages, size.unread * 100, round + 1, e.seconds, e.cpuSeconds, fl.seconds,
                 fl.cpuSeconds, ff.seconds, ff.cpuSeconds);
  }
  fs::remove_all(scratch);
  if (!o.keep) fs::remove_all(prog);
  return f;
}

double mb(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

void print(const std::vector<Figures>& all, const Options& o) {
  std::printf(
      "\nexport: merpsion-cli get-messages --all-groups on store maker stores of %d groups plus "
      "Mail (seed %u),\n%d rounds alternating with the floor, on %d processors%s%s.\n"
      "floor: export_floor, one thread on libsqlite3: per message table a SELECT of Org_grp, "
      "Subject,\nMessage_ID, Date, From, Fren_name, Mes1-Mes6 of the unread records (Read 0 or "
      "NULL), every\ncolumn touched, the long-message files they name read, the export's files "
      "written with their sizes.\ntimes: the best round (spread of the rounds); "
      "ratios: export "
      "over floor, median of the rounds (spread).\n\n",
      o.groups, o.seed, o.rounds, usableProcessors(), o.cpus.empty() ? "" : ": ", o.cpus.c_str());
  std::printf("%9s %6s %8s %14s %8s | %21s %21s %16s | %7s %7s %16s | %8s\n", "messages", "unread",
              "unread", "left out", "out KB", "export wall", "floor wall", "wall ratio", "export",
              "floor", "cpu ratio", "peak");
  std::printf("%9s %6s %8s %14s %8s | %21s %21s %16s | %7s %7s %16s | %8s\n", "", "share",
              "records", "(groups)", "", "", "", "", "cpu s", "cpu s", "", "");
  for (const auto& f : all)
    std::printf(
        "%9ld %5.0f%% %8ld %7ld (%4ld) %8.0f | %21s %21s %5.2fx (%s) | %7.3f %7.3f %5.2fx (%s) | "
        "%5.1f MB\n",
        f.size.messages, f.size.unread * 100, f.unread, f.dropped.messages, f.dropped.tables,
        static_cast<double>(f.outBytes) / 1024.0, f.exportTime.secondsText().c_str(),
        f.floorTime.secondsText().c_str(), f.wallRatio.median(), f.wallRatio.rangeText(2).c_str(),
        f.exportCpu.best(), f.floorCpu.best(), f.cpuRatio.median(), f.cpuRatio.rangeText(2).c_str(),
        mb(f.peakKb));
  std::printf(
      "\nbeside the floor with the flush: export_floor --flush, the same with each file of the "
      "set and its\ndirectory flushed to the disk, as the export flushes its set before it "
      "replaces the last one.\n\n");
  std::printf("%9s %6s | %21s %21s %16s | %7s %7s %16s\n", "messages", "unread", "export wall",
              "flushed floor wall", "wall ratio", "export", "floor", "cpu ratio");
  for (const auto& f : all)
    std::printf("%9ld %5.0f%% | %21s %21s %5.2fx (%s) | %7.3f %7.3f %5.2fx (%s)\n", f.size.messages,
                f.size.unread * 100, f.exportTime.secondsText().c_str(),
                f.flushedTime.secondsText().c_str(), f.flushedWallRatio.median(),
                f.flushedWallRatio.rangeText(2).c_str(), f.exportCpu.best(), f.flushedCpu.best(),
                f.flushedCpuRatio.median(), f.flushedCpuRatio.rangeText(2).c_str());
  std::printf("\n");
  for (const auto& a : all)
    for (const auto& b : all)
      if (b.size.messages > a.size.messages && b.size.unread == a.size.unread &&
          a.size.messages == all.front().size.messages)
        std::printf(
            "growth: %ld vs %ld messages at %.0f%% unread (%.1fx): export %.2fx the time, floor "
            "%.2fx (best rounds)\n",
            b.size.messages, a.size.messages, a.size.unread * 100,
            static_cast<double>(b.size.messages) / static_cast<double>(a.size.messages),
            b.exportTime.best() / a.exportTime.best(), b.floorTime.best() / a.floorTime.best());
  for (const auto& f : all)
    std::printf(
        "output: %7ld messages at %.0f%%: %llu bytes in topsion, checksum %s; floor peak %.1f "
        "MB\n",
        f.size.messages, f.size.unread * 100, static_cast<unsigned long long>(f.outBytes),
        f.checksum.c_str(), mb(f.floorPeakKb));
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "export_bench: %s\nusage: export_bench [--sizes N:UNREAD,...] [--rounds R] "
               "[--groups G] [--seed S] [--cpus LIST] [--dir DIR] [--keep]\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--sizes" && more) {
      if (!parseSizes(argv[++i], o.sizes)) return usage("bad --sizes");
    } else if (arg == "--rounds" && more) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return usage("bad --rounds");
    } else if (arg == "--groups" && more) {
      o.groups = std::atoi(argv[++i]);
      if (o.groups < 1) return usage("bad --groups");
    } else if (arg == "--seed" && more) {
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--cpus" && more) {
      o.cpus = argv[++i];
    } else if (arg == "--dir" && more) {
      o.dir = argv[++i];
    } else {
      return usage("unknown argument " + arg);
    }
  }
  try {
    if (!o.cpus.empty()) restrictToProcessors(o.cpus);
    Workspace ws(o.dir, "merpsion-export-bench", o.keep);
    std::vector<Figures> all;
    for (const auto& size : o.sizes) all.push_back(measure(ws, o, size));
    print(all, o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
