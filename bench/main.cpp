// sprawdzarka-bench: the whole service measured the way a store uses it,
// against the floor of a minimal echo server on the same loopback.
//
//   sprawdzarka-bench [--articles N] [--seconds S] [--connections C]
//                     [--import-records R] [--starts K] [--dir FOLDER]
//                     [--smoke] [--no-micro] [--micro-only]
//                     [--import-only] [--no-keep-awake]
//                     [--benchmark_* flags]
//   sprawdzarka-bench --drive PORT [--articles N] [--seconds S]
//                     [--connections C]
//
// In one run it builds a store of N articles, runs the in-process figures
// (Google Benchmark), starts the real service with the real spr_lan.so in
// a fresh folder, drives it, the echo server and the checker library alone
// (spr_lan.so answering at once, see library_server.h) with 1 and C
// connections (with C, the library alone and the service three times
// each, taking turns), drives a second copy of the library alone, which
// answers what the service answers and serves HTTP too, with C
// connections over the line protocol and C kept-alive HTTP connections
// asking for answer pages (three rounds, taking turns), applies a price
// file of R records, and prints one table.
// Its last line:
//   RESULT p50_ratio=R p99_us=U qps_ratio=Q p99_ratio64=P rss_mb=M
//          import_ratio=I ready_ms=T find_us=F miss_us=N lib_qps_ratio=L
//          cpu_over_lib_us=C reload_ms=D http_cpu_ratio=H
// (on one line; the in-process fields are 0 with --no-micro).
// http_cpu_ratio is the library's processor time per HTTP answer page over
// its time per line answer, the median of the rounds': the library alone,
// so that the service's lookup and log line, the same for both, do not
// hide what HTTP costs. Exit status 1 when anything failed or an answer
// was wrong. With --micro-only it stops after
// the in-process figures; with --drive it only drives a service already running
// on 127.0.0.1:PORT with a store of the same N articles (for a profiler
// attached to it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "bench/catalogue.h"
#include "bench/echo_server.h"
#include "bench/import_figures.h"
#include "bench/keep_awake.h"
#include "bench/library_server.h"
#include "bench/load.h"
#include "bench/micro.h"
#include "bench/run_support.h"
#include "bench/service_folder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/daily_log.h"
#include "testing/free_port.h"

namespace spr::bench {
namespace {

namespace fs = std::filesystem;

// Rounds of the library alone and the service with many connections.
constexpr int kManyRounds = 3;

constexpr char kEchoSwitch[] = "--echo-server";
constexpr char kLibrarySwitch[] = "--library-server";  // PATH [ARTICLES MIX]
constexpr int kQueryMix = 200000;

struct Options {
  int64_t articles = 1000000;
  double seconds = 5;
  int connections = 64;
  int import_records = 20000;
  int starts = 5;
  std::string dir;
  int drive_port = 0;
  bool micro = true;
  bool micro_only = false;
  bool import_only = false;
  bool smoke = false;
  bool keep_awake = true;  // during the one-connection runs
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--smoke") {
      o->smoke = true;
      o->articles = 2000;
      o->seconds = 1;
      o->import_records = 200;
      o->starts = 2;
    } else if (arg == "--import-only") {
      o->import_only = true;
    } else if (arg == "--no-keep-awake") {
      o->keep_awake = false;
    } else if (arg == "--no-micro") {
      o->micro = false;
    } else if (arg == "--micro-only") {
      o->micro_only = true;
    } else if (arg == "--articles" && (v = value())) {
      o->articles = std::atoll(v->c_str());
    } else if (arg == "--seconds" && (v = value())) {
      o->seconds = std::atof(v->c_str());
    } else if (arg == "--connections" && (v = value())) {
      o->connections = std::atoi(v->c_str());
    } else if (arg == "--import-records" && (v = value())) {
      o->import_records = std::atoi(v->c_str());
    } else if (arg == "--starts" && (v = value())) {
      o->starts = std::atoi(v->c_str());
    } else if (arg == "--drive" && (v = value())) {
      o->drive_port = std::atoi(v->c_str());
    } else if (arg == "--dir" && (v = value())) {
      o->dir = *v;
    } else {
      return Fail("unknown argument " + arg);
    }
  }
  if (o->articles < 100 || o->seconds <= 0 || o->connections < 1 ||
      o->connections > 1000 || o->import_records < 1 || o->starts < 1)
    return Fail("an argument is out of range");
  return true;
}

std::string MachineText() {
  std::string model = "unknown CPU";
  std::ifstream cpu("/proc/cpuinfo");
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  const LocalTime now = Clock::System().Now();
  return FormatDate(now) + " " + FormatTime(now) + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " x " + model +
         ", load average " + load.substr(0, load.find(' ', load.find(' ') + 1));
}

// A server the load generator drives, and the answers it must give.
struct Server {
  const char* name;
  int port;
  const std::vector<Query>* mix;
  ChildProcess* process;  // its processor time is measured
  bool http = false;      // asked for answer pages
};

// One load run's results for each of the three servers. With several
// rounds, the library's and the service's are those of their median round
// by queries per second, and the two comparisons are the medians of each
// round's.
struct Runs {
  LoadResult echo, library, service;
  double lib_qps_ratio = 0;    // service over library alone
  double cpu_over_lib_us = 0;  // processor time per query, service - library
};

bool Drive(const char* what, int port, int connections, double seconds,
           const std::vector<Query>& mix, LoadResult* result,
           ChildProcess* server = nullptr, bool http = false) {
  LoadOptions options;
  options.http = http;
  options.port = port;
  options.connections = connections;
  options.seconds = seconds;
  options.warmup_seconds = std::min(0.5, seconds / 4);
  if (server != nullptr)
    options.cpu_clocks = {[server] { return server->CpuSeconds(); },
                          &ThisProcessCpuSeconds};
  *result = RunLoad(options, mix);
  std::fprintf(stderr,
               "  %-7s %3d conn: %8.0f q/s  p50 %7.1f us  p99 %8.1f us  "
               "p99.9 %8.1f us  max %8.1f us\n",
               what, connections, result->qps, result->p50_us, result->p99_us,
               result->p999_us, result->max_us);
  if (!result->error.empty())
    return Fail(std::string(what) + ": " + result->error);
  if (result->mismatches > 0)
    return Fail(std::string(what) + ": " + std::to_string(result->mismatches) +
                " wrong answers; first: " + result->first_mismatch);
  if (result->queries == 0) return Fail(std::string(what) + ": no answers");
  return true;
}

bool Drive(const Server& server, int connections, double seconds,
           LoadResult* result) {
  return Drive(server.name, server.port, connections, seconds, *server.mix,
               result, server.process, server.http);
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

LoadResult MedianByQps(std::vector<LoadResult> runs) {
  std::sort(
      runs.begin(), runs.end(),
      [](const LoadResult& a, const LoadResult& b) { return a.qps < b.qps; });
  return runs[runs.size() / 2];
}

// Microseconds of processor time per answered query, by the load run's
// clock `index` (0: the server's, 1: the load generator's).
double CpuUsPerQuery(const LoadResult& r, size_t index) {
  if (index >= r.cpu_seconds.size() || r.queries == 0) return 0;
  return r.cpu_seconds[index] * 1e6 / static_cast<double>(r.queries);
}

// The echo once, then the library alone and the service taking turns for
// `rounds` rounds, so that each comparison pairs runs made seconds apart
// and one disturbed run does not decide it.
bool DriveAll(const Server (&servers)[3], int connections, double seconds,
              int rounds, Runs* runs) {
  if (!Drive(servers[0], connections, seconds, &runs->echo)) return false;
  std::vector<LoadResult> library(rounds), service(rounds);
  std::vector<double> qps_ratios, cpu_over;
  for (int r = 0; r < rounds; ++r) {
    if (!Drive(servers[1], connections, seconds, &library[r]) ||
        !Drive(servers[2], connections, seconds, &service[r]))
      return false;
    qps_ratios.push_back(Ratio(service[r].qps, library[r].qps));
    cpu_over.push_back(CpuUsPerQuery(service[r], 0) -
                       CpuUsPerQuery(library[r], 0));
  }
  runs->library = MedianByQps(library);
  runs->service = MedianByQps(service);
  runs->lib_qps_ratio = Median(qps_ratios);
  runs->cpu_over_lib_us = Median(cpu_over);
  return true;
}

// The web library over the line protocol and over HTTP, taking turns for
// `rounds` rounds: the median of the rounds' ratios of the server's
// processor time per answer, HTTP's over the line's; *line_us and *http_us
// are the median round's (by that ratio) times per answer.
bool DriveHttpAndLine(const Server& line, const Server& http, int connections,
                      double seconds, int rounds, double* line_us,
                      double* http_us, double* ratio) {
  struct Round {
    double line_us, http_us, ratio;
  };
  std::vector<Round> runs;
  for (int r = 0; r < rounds; ++r) {
    LoadResult by_line, by_http;
    if (!Drive(line, connections, seconds, &by_line) ||
        !Drive(http, connections, seconds, &by_http))
      return false;
    const double l = CpuUsPerQuery(by_line, 0), h = CpuUsPerQuery(by_http, 0);
    runs.push_back({l, h, Ratio(h, l)});
  }
  std::sort(runs.begin(), runs.end(),
            [](const Round& a, const Round& b) { return a.ratio < b.ratio; });
  const Round& median = runs[runs.size() / 2];
  *line_us = median.line_us;
  *http_us = median.http_us;
  *ratio = median.ratio;
  return true;
}

void PrintRow(const char* name, double echo, double library, double service,
              double ratio, const char* target) {
  std::printf("  %-26s %11.1f %11.1f %11.1f %8.2f   %s\n", name, echo, library,
              service, ratio, target);
}

// One connection leaves the processors idle most of the time: they are
// kept awake (see KeepAwake) unless --no-keep-awake says otherwise.
bool DriveOneConnection(const Options& o, const Server (&servers)[3],
                        Runs* one) {
  KeepAwake awake(o.keep_awake);
  return DriveAll(servers, 1, o.seconds, 1, one);
}

int DriveOnly(const Options& o) {
  const Catalogue catalogue(o.articles);
  LoadResult result;
  KeepAwake awake(o.keep_awake && o.connections == 1);
  return Drive("service", o.drive_port, o.connections, o.seconds,
               MakeQueryMix(catalogue, kQueryMix, 1), &result)
             ? 0
             : 1;
}

// The load runs' rows; the ratio is the service's to the echo floor's.
void PrintTable(const Options& o, const Runs& one, const Runs& many) {
  std::printf("\n  %-26s %11s %11s %11s %8s   %s\n", "", "echo floor",
              "library", "service", "ratio", "target");
  for (const bool single : {true, false}) {
    const Runs& runs = single ? one : many;
    std::printf("  %s\n",
                single
                    ? "1 connection"
                    : (std::to_string(o.connections) + " connections").c_str());
    const LoadResult& e = runs.echo;
    const LoadResult& l = runs.library;
    const LoadResult& s = runs.service;
    PrintRow("  p50 latency, us", e.p50_us, l.p50_us, s.p50_us,
             Ratio(s.p50_us, e.p50_us), single ? "ratio <= 2" : "");
    PrintRow("  p99 latency, us", e.p99_us, l.p99_us, s.p99_us,
             Ratio(s.p99_us, e.p99_us),
             single ? "service < 1000 us" : "ratio <= 2");
    PrintRow("  p99.9 latency, us", e.p999_us, l.p999_us, s.p999_us,
             Ratio(s.p999_us, e.p999_us), "");
    PrintRow("  queries per second", e.qps, l.qps, s.qps, Ratio(s.qps, e.qps),
             single ? "" : "ratio >= 0.5");
    if (single) continue;  // the spinners of KeepAwake count as the generator's
    for (size_t clock : {0, 1}) {
      PrintRow(
          clock == 0 ? "  server CPU/query, us" : "  generator CPU/query, us",
          CpuUsPerQuery(e, clock), CpuUsPerQuery(l, clock),
          CpuUsPerQuery(s, clock),
          Ratio(CpuUsPerQuery(s, clock), CpuUsPerQuery(e, clock)), "");
    }
  }
}

int Run(const Options& o) {
  std::printf("sprawdzarka benchmark: %s\n", MachineText().c_str());
  std::printf("%lld articles, %.1f s per load run, 1 and %d connections%s\n",
              static_cast<long long>(o.articles), o.seconds, o.connections,
              o.smoke ? " (smoke mode)" : "");
  std::fflush(stdout);
  std::string dir = o.dir;
  if (dir.empty()) {
    dir = (fs::temp_directory_path() /
           ("spr-bench-" + std::to_string(std::random_device{}())))
              .string();
  }
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
    return Fail(dir + " is not empty: the service runs in a fresh folder"), 1;
  fs::create_directories(dir, ec);
  ServiceFolder folder(dir);
  struct Cleanup {
    std::string dir;
    bool keep;
    ~Cleanup() {
      std::error_code ec;
      if (!keep) fs::remove_all(dir, ec);
    }
  } cleanup{dir, !o.dir.empty()};
  std::string err;
  if (!folder.Install(&err)) return Fail(err), 1;

  const Catalogue catalogue(o.articles);
  Steady::time_point t = Steady::now();
  if (!BuildStore(catalogue, folder.File(kStoreFile), &err))
    return Fail(err), 1;
  std::fprintf(stderr, "store of %lld articles built in %.0f ms\n",
               static_cast<long long>(catalogue.size()), MsSince(t));
  // The new store's pages go to the disk now, not in the background
  // during the measurements.
  ::sync();

  if (o.import_only) {
    ImportFigures import;
    if (!MeasureImport(catalogue, folder, o.import_records, &import)) return 1;
    std::printf(
        "import %.0f ms, %d x %.4f ms waits = %.0f ms, without waits "
        "%.0f ms, ratio %.3f; its own %lld waits %.0f ms, work between "
        "them %.0f ms\n",
        import.ms, import.records, import.wait_ms,
        import.records * import.wait_ms, import.work_ms, import.ratio,
        static_cast<long long>(import.own_waits), import.own_waits_ms,
        import.ms - import.own_waits_ms);
    return 0;
  }

  MicroFigures micro;
  if (o.micro) {
    fs::create_directories(folder.File("micro"), ec);
    micro = RunMicroBenchmarks(catalogue, folder.File(kStoreFile),
                               folder.File("micro"));
    std::fflush(stdout);
  }
  if (o.micro_only) return 0;

  // Start to READY, without a price file: the median of several starts.
  const int service_port = FindFreeTcpPort();
  std::vector<double> ready;
  RunningService service;
  for (int i = 0; i < o.starts; ++i) {
    double ms = 0;
    if (!service.Start(folder, service_port, &ms)) return 1;
    ready.push_back(ms);
    if (i + 1 < o.starts && !service.Stop()) return 1;
  }
  std::sort(ready.begin(), ready.end());
  const double ready_ms = ready[ready.size() / 2];
  if (!AwaitListening(service_port)) return 1;

  const int echo_port = FindFreeTcpPort();
  std::unique_ptr<ChildProcess> echo =
      ChildProcess::Start({JoinPath(ExecutableDirectory(), "sprawdzarka-bench"),
                           kEchoSwitch, std::to_string(echo_port)},
                          {}, {}, "", &err);
  if (!echo) return Fail(err), 1;
  const int library_port = FindFreeTcpPort();
  std::unique_ptr<ChildProcess> library = ChildProcess::Start(
      {JoinPath(ExecutableDirectory(), "sprawdzarka-bench"), kLibrarySwitch,
       folder.File("spr_lan.so")},
      {{"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(library_port)}}, {}, "",
      &err);
  if (!library) return Fail(err), 1;
  if (!AwaitListening(echo_port) || !AwaitListening(library_port)) return 1;
  const int mix_size = o.smoke ? 20000 : kQueryMix;

  const std::vector<Query> mix = MakeQueryMix(catalogue, mix_size, 1);
  std::vector<Query> echo_mix = mix;
  for (Query& q : echo_mix) q.answer = EchoAnswer(q.code);

  const Server servers[3] = {
      {"echo", echo_port, &echo_mix, echo.get()},
      {"library", library_port, &echo_mix, library.get()},
      {"service", service_port, &mix, service.process()}};
  Runs one, many;
  if (!DriveOneConnection(o, servers, &one) ||
      !DriveAll(servers, o.connections, o.seconds, kManyRounds, &many))
    return 1;
  echo.reset();
  library.reset();

  // The web library runs only now, so that the runs above are as they were
  // without it.
  const int web_line_port = FindFreeTcpPort();
  int web_http_port = FindFreeTcpPort();
  while (web_http_port == web_line_port) web_http_port = FindFreeTcpPort();
  std::string web_library_path;
  if (!InstallWebLibrary(folder, web_http_port, &web_library_path, &err))
    return Fail(err), 1;
  std::unique_ptr<ChildProcess> web_library = ChildProcess::Start(
      {JoinPath(ExecutableDirectory(), "sprawdzarka-bench"), kLibrarySwitch,
       web_library_path, std::to_string(o.articles), std::to_string(mix_size)},
      {{"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(web_line_port)}}, {},
      "", &err);
  if (!web_library) return Fail(err), 1;
  if (!AwaitListening(web_line_port) || !AwaitListening(web_http_port))
    return 1;
  const Server web_line{"line", web_line_port, &mix, web_library.get()};
  const Server web_http{"http", web_http_port, &mix, web_library.get(), true};
  double line_cpu_us = 0, http_cpu_us = 0, http_cpu_ratio = 0;
  if (!DriveHttpAndLine(web_line, web_http, o.connections, o.seconds,
                        kManyRounds, &line_cpu_us, &http_cpu_us,
                        &http_cpu_ratio))
    return 1;
  web_library.reset();
  const double rss_mb = service.PeakRssMb();
  if (!service.Stop()) return 1;

  ImportFigures import;
  if (!MeasureImport(catalogue, folder, o.import_records, &import)) return 1;

  const double p50_ratio = Ratio(one.service.p50_us, one.echo.p50_us);
  const double qps_ratio = Ratio(many.service.qps, many.echo.qps);
  const double p99_ratio64 = Ratio(many.service.p99_us, many.echo.p99_us);
  const double lib_qps_ratio = many.lib_qps_ratio;
  const double cpu_over_lib_us = many.cpu_over_lib_us;
  PrintTable(o, one, many);
  std::printf("  %-26s %35.1f            %s\n", "service peak RSS, MB", rss_mb,
              "<= 128");
  std::printf("  %-26s %35.0f\n", "import, ms", import.ms);
  std::printf(
      "  %-26s %35.0f\n",
      ("  " + std::to_string(import.records) + " x 1 ms wait, ms").c_str(),
      import.records * import.wait_ms);
  std::printf("  %-26s %35.4f\n", "  one 1 ms wait, ms", import.wait_ms);
  std::printf("  %-26s %35.0f\n", "  import without waits, ms", import.work_ms);
  std::printf(
      "  %-26s %35.0f\n",
      ("  its own " + std::to_string(import.own_waits) + " waits, ms").c_str(),
      import.own_waits_ms);
  std::printf("  %-26s %35.0f\n", "  its work between them, ms",
              import.ms - import.own_waits_ms);
  std::printf("  %-26s %44.3f   %s\n", "import overhead ratio", import.ratio,
              "<= 1.05");
  std::printf("  %-26s %35.1f            %s\n", "start to READY, ms", ready_ms,
              "< 50");
  std::printf("  %-26s %35.2f            %s\n", "FindArticle found, us",
              micro.find_us, "<= 2");
  std::printf("  %-26s %35.2f            %s\n", "FindArticle not found, us",
              micro.miss_us, "<= 2");
  std::printf("  %-26s %44.2f   %s\n", "qps over the library alone's",
              lib_qps_ratio, ">= 0.85");
  std::printf("  %-26s %35.2f            %s\n", "cpu/query over library, us",
              cpu_over_lib_us, "<= 3");
  std::printf("  %-26s %35.0f            %s\n", "store read into memory, ms",
              micro.reload_ms, "<= 1000");
  std::printf(
      "  library alone, the service's answers from a table, %d connections,"
      " CPU per answer:\n",
      o.connections);
  std::printf("  %-26s %35.2f\n", "  line answer, us", line_cpu_us);
  std::printf("  %-26s %35.2f\n", "  HTTP answer page, us", http_cpu_us);
  std::printf("  %-26s %44.2f   %s\n", "HTTP/line CPU per answer",
              http_cpu_ratio, "<= 3");
  std::printf(
      "RESULT p50_ratio=%.2f p99_us=%.0f qps_ratio=%.2f p99_ratio64=%.2f "
      "rss_mb=%.1f import_ratio=%.3f ready_ms=%.1f find_us=%.2f miss_us=%.2f "
      "lib_qps_ratio=%.2f cpu_over_lib_us=%.2f reload_ms=%.0f "
      "http_cpu_ratio=%.2f\n",
      p50_ratio, one.service.p99_us, qps_ratio, p99_ratio64, rss_mb,
      import.ratio, ready_ms, micro.find_us, micro.miss_us, lib_qps_ratio,
      cpu_over_lib_us, micro.reload_ms, http_cpu_ratio);
  return 0;
}

}  // namespace
}  // namespace spr::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == spr::bench::kEchoSwitch)
    return spr::bench::RunEchoServer(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == spr::bench::kLibrarySwitch)
    return spr::bench::RunLibraryServer(argv[2]);
  if (argc == 5 && std::string(argv[1]) == spr::bench::kLibrarySwitch) {
    const spr::bench::Catalogue catalogue(std::atoll(argv[3]));
    const std::vector<spr::bench::Query> mix =
        spr::bench::MakeQueryMix(catalogue, std::atoi(argv[4]), 1);
    return spr::bench::RunLibraryServer(argv[2], &mix);
  }
  benchmark::Initialize(&argc, argv);
  spr::bench::Options options;
  if (!spr::bench::ParseOptions(argc, argv, &options)) return 2;
  if (options.drive_port != 0) return spr::bench::DriveOnly(options);
  return spr::bench::Run(options);
}
