// crid_bench CRID_REPORT [--check]: measures crid-report, and crid-export
// --json beside it, against cat on the same files and prints, for each
// target, both figures and their ratio.
//
//   start-up  instructions to print the two-piece example (callgrind)
//   scale     median wall time over paired runs on a 100,000-piece file
//   memory    peak resident memory on the 100,000-piece file
//   json      instructions for the example as JSON; median wall time of
//             one call over 1,000 typical files
//   script    instructions for the example as a bash script; median wall
//             time on the 100,000-piece file
//   csv, format, list  median wall time of one call over the 1,000 files
//   nfo       --nfo --beside over the same 1,000 files: the first call,
//             which writes every .nfo, and the median of later calls, which
//             find them all up to date
//
// With --check it exits 1 when a deterministic target is missed: more
// start-up instructions than cat, for the report or the JSON, or more than
// 64 MiB peak memory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crid_builder.h"
#include "example_recordings.h"

extern char** environ;

namespace {

struct Outcome {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
  std::string err;
};

// Runs argv with stdout on /dev/null and stderr in a file.
Outcome spawn(const std::vector<std::string>& argv) {
  const char* err_path = "/tmp/crid-bench-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Outcome o;
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return o;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.max_rss_kib = usage.ru_maxrss;
  std::ifstream f(err_path);
  std::stringstream s;
  s << f.rdbuf();
  o.err = s.str();
  return o;
}

// Instructions that callgrind counts for argv.
long long instructions(const std::vector<std::string>& argv) {
  std::vector<std::string> cmd = {"valgrind", "--tool=callgrind",
                                  "--callgrind-out-file=/dev/null"};
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  const std::string err = spawn(cmd).err;
  const std::string key = "Collected : ";
  const std::size_t at = err.find(key);
  return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + key.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crid_bench CRID_REPORT [--check]\n");
    return 2;
  }
  const std::string report = argv[1];
  const std::size_t slash = report.rfind('/');
  const std::string json_export =
      (slash == std::string::npos ? std::string() : report.substr(0, slash + 1)) + "crid-export";
  const bool check = argc > 2 && std::string(argv[2]) == "--check";

  const std::string small = write("/tmp/crid-bench-small.crid", crid_bytes(abendjournal()));
  CridSpec big = abendjournal();
  big.pieces.clear();
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "teil_%06d.fmpeg", i);
    big.pieces.push_back({name, 1199304780 + i, i * 1000LL, i * 1000LL + 999});
  }
  const std::string large = write("/tmp/crid-bench-large.crid", crid_bytes(big));

  const long long report_ir = instructions({report, small});
  const long long cat_ir = instructions({"cat", small});
  std::printf("%-9s %16s %16s %8s\n", "target", "crid-report", "cat", "ratio");
  std::printf("%-9s %16lld %16lld %8.2f   instructions, two-piece file\n", "start-up",
              report_ir, cat_ir, cat_ir > 0 ? double(report_ir) / double(cat_ir) : 0.0);

  std::vector<double> report_times, cat_times;
  long peak = 0;
  for (int i = 0; i < 41; ++i) {
    Outcome r = spawn({report, large});
    Outcome c = spawn({"cat", large});
    if (r.status != 0) {
      std::fprintf(stderr, "crid_bench: %s failed: %s", report.c_str(), r.err.c_str());
      return 2;
    }
    report_times.push_back(r.seconds);
    cat_times.push_back(c.seconds);
    peak = std::max(peak, r.max_rss_kib);
  }
  const double rt = median(report_times), ct = median(cat_times);
  std::printf("%-9s %13.2f ms %13.2f ms %8.2f   median of 41 paired runs, %zu bytes\n",
              "scale", rt * 1e3, ct * 1e3, rt / ct, crid_bytes(big).size());
  std::printf("%-9s %12.1f MiB %16s %8s   peak resident, target 64 MiB\n", "memory",
              peak / 1024.0, "", "");

  // The script: one file's start-up, then the 100,000-piece file.
  const long long script_ir = instructions({json_export, small});
  std::printf("%-9s %16lld %16lld %8.2f   instructions, two-piece file as a script\n", "script",
              script_ir, cat_ir, cat_ir > 0 ? double(script_ir) / double(cat_ir) : 0.0);
  std::vector<double> script_times, cat_script_times;
  for (int i = 0; i < 41; ++i) {
    Outcome s = spawn({json_export, large});
    Outcome c = spawn({"cat", large});
    if (s.status != 0) {
      std::fprintf(stderr, "crid_bench: %s failed: %s", json_export.c_str(), s.err.c_str());
      return 2;
    }
    script_times.push_back(s.seconds);
    cat_script_times.push_back(c.seconds);
  }
  const double st = median(script_times), cst = median(cat_script_times);
  std::printf("%-9s %13.2f ms %13.2f ms %8.2f   median of 41 paired runs, the same file\n",
              "script", st * 1e3, cst * 1e3, st / cst);

  // JSON: one file's start-up, then one call over 1,000 typical files.
  const long long json_ir = instructions({json_export, "--json", small});
  std::printf("%-9s %16lld %16lld %8.2f   instructions, two-piece file as JSON\n", "json",
              json_ir, cat_ir, cat_ir > 0 ? double(json_ir) / double(cat_ir) : 0.0);
  char folder[] = "/tmp/crid-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  std::vector<std::string> json_call = {json_export, "--json"}, cat_call = {"cat"};
  const std::string typical = crid_bytes(abendkrimi());
  for (int i = 0; i < 1000; ++i) {
    const std::string path = write(std::string(folder) + "/" + std::to_string(i) + ".crid", typical);
    json_call.push_back(path);
    cat_call.push_back(path);
  }
  std::vector<double> json_times, cat_many_times;
  for (int i = 0; i < 21; ++i) {
    Outcome j = spawn(json_call);
    Outcome c = spawn(cat_call);
    if (j.status != 0) {
      std::fprintf(stderr, "crid_bench: %s --json failed: %s", json_export.c_str(), j.err.c_str());
      return 2;
    }
    json_times.push_back(j.seconds);
    cat_many_times.push_back(c.seconds);
  }
  const double jt = median(json_times), cmt = median(cat_many_times);
  std::printf("%-9s %13.2f ms %13.2f ms %8.2f   median of 21 paired runs, 1,000 files, goal 3\n",
              "json", jt * 1e3, cmt * 1e3, jt / cmt);

  // CSV, a template and the listing over the same 1,000 files.
  struct Many {
    const char* name;
    const char* option;
  };
  for (const Many& many : {Many{"csv", "--csv"}, Many{"format", "--format=%{epg_start}\\t%{title}\\n"},
                           Many{"list", "--list"}}) {
    std::vector<std::string> call = json_call;
    call[1] = many.option;
    std::vector<double> times, cat_times;
    for (int i = 0; i < 21; ++i) {
      Outcome m = spawn(call);
      Outcome c = spawn(cat_call);
      if (m.status != 0) {
        std::fprintf(stderr, "crid_bench: %s %s failed: %s", json_export.c_str(), many.option,
                     m.err.c_str());
        return 2;
      }
      times.push_back(m.seconds);
      cat_times.push_back(c.seconds);
    }
    const double mt = median(times), ct = median(cat_times);
    std::printf("%-9s %13.2f ms %13.2f ms %8.2f   median of 21 paired runs, 1,000 files, goal 1\n",
                many.name, mt * 1e3, ct * 1e3, mt / ct);
  }

  // .nfo beside each of the 1,000 files: written once, then up to date.
  std::vector<std::string> nfo_call = {json_export, "--nfo", "--beside"};
  nfo_call.insert(nfo_call.end(), json_call.begin() + 2, json_call.end());
  const Outcome first = spawn(nfo_call);
  if (first.status != 0) {
    std::fprintf(stderr, "crid_bench: %s --nfo --beside failed: %s", json_export.c_str(),
                 first.err.c_str());
    return 2;
  }
  std::printf("%-9s %13.2f ms %16s %8s   first call, writes 1,000 .nfo files\n", "nfo",
              first.seconds * 1e3, "", "");
  std::vector<double> nfo_times, cat_nfo_times;
  for (int i = 0; i < 21; ++i) {
    Outcome n = spawn(nfo_call);
    Outcome c = spawn(cat_call);
    if (n.status != 0) {
      std::fprintf(stderr, "crid_bench: %s --nfo --beside failed: %s", json_export.c_str(),
                   n.err.c_str());
      return 2;
    }
    nfo_times.push_back(n.seconds);
    cat_nfo_times.push_back(c.seconds);
  }
  std::system(("rm -rf " + std::string(folder)).c_str());
  const double nt = median(nfo_times), cnt = median(cat_nfo_times);
  std::printf("%-9s %13.2f ms %13.2f ms %8.2f   median of 21 paired runs, all up to date, goal 3\n",
              "nfo", nt * 1e3, cnt * 1e3, nt / cnt);

  if (check) {
    bool ok = true;
    if (report_ir < 0 || cat_ir < 0 || report_ir > cat_ir) {
      std::fprintf(stderr, "crid_bench: start-up costs more instructions than cat\n");
      ok = false;
    }
    if (json_ir < 0 || json_ir > cat_ir) {
      std::fprintf(stderr, "crid_bench: JSON start-up costs more instructions than cat\n");
      ok = false;
    }
    if (peak > 64 * 1024) {
      std::fprintf(stderr, "crid_bench: peak memory above 64 MiB\n");
      ok = false;
    }
    return ok ? 0 : 1;
  }
  return 0;
}
