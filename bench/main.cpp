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
// connections, applies a price file of R records, and prints one table.
// Its last line:
//   RESULT p50_ratio=R p99_us=U qps_ratio=Q p99_ratio64=P rss_mb=M
//          import_ratio=I ready_ms=T
// (on one line). Exit status 1 when anything failed or an answer was wrong.
// With --micro-only it stops after the in-process figures; with --drive it
// only drives a service already running on 127.0.0.1:PORT
// with a store of the same N articles (for a profiler attached to it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "articles/price_import.h"
#include "bench/catalogue.h"
#include "bench/echo_server.h"
#include "bench/keep_awake.h"
#include "bench/library_server.h"
#include "bench/load.h"
#include "bench/micro.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notify_socket.h"
#include "platform/process.h"
#include "platform/tcp_client.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr::bench {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

const std::string kBin = SPR_BIN_DIR;
constexpr char kEchoSwitch[] = "--echo-server";
constexpr char kLibrarySwitch[] = "--library-server";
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

double MsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "sprawdzarka-bench: %s\n", what.c_str());
  return false;
}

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

// The service's folder: the program, the checker library beside it, the
// settings and the store.
class ServiceFolder {
 public:
  explicit ServiceFolder(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string File(const std::string& name) const {
    return JoinPath(dir_, name);
  }

  bool Install(std::string* err) {
    std::error_code ec;
    for (const char* name : {"sprawdzarka", "spr_lan.so"}) {
      fs::copy_file(kBin + "/" + name, File(name),
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        *err = kBin + "/" + name + ": " + ec.message();
        return false;
      }
    }
    WriteFile(File("pomo.ini"), Catalogue::SettingsText());
    // Room for a new run's connections while the last run's still close.
    WriteFile(File("spr_lan.ini"), "max_connections = 1024\n");
    return true;
  }

 private:
  std::string dir_;
};

class RunningService {
 public:
  // Starts the service and waits for READY=1; *ready_ms is the time from
  // the start of the process to READY=1.
  bool Start(const ServiceFolder& folder, int port, double* ready_ms) {
    std::string err;
    notify_.reset();
    RemoveFile(folder.File("notify"));
    notify_ = NotifySocket::Create(folder.File("notify"), &err);
    if (!notify_) return Fail(err);
    const Steady::time_point start = Steady::now();
    process_ = ChildProcess::Start(
        {folder.File("sprawdzarka")},
        {{"NOTIFY_SOCKET", notify_->path()},
         {"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port)}},
        {}, folder.File("output.txt"), &err);
    if (!process_) return Fail(err);
    std::string message;
    while (notify_->Receive(&message, 30000)) {
      if (message == "READY=1") {
        *ready_ms = MsSince(start);
        return true;
      }
    }
    return Fail("the service did not report READY=1; see " +
                folder.File("output.txt") + " and the log in " + folder.dir());
  }

  bool Stop() {
    if (!process_) return true;
    int code = -1;
    const bool ended = process_->Signal(StopSignal::kTerminate) &&
                       process_->Wait(30000, &code);
    process_.reset();
    if (!ended || code != 0)
      return Fail("the service did not stop cleanly (exit " +
                  std::to_string(code) + ")");
    return true;
  }

  double PeakRssMb() {
    return process_ ? process_->PeakResidentKb() / 1024.0 : 0;
  }
  ChildProcess* process() { return process_.get(); }

 private:
  std::unique_ptr<NotifySocket> notify_;
  std::unique_ptr<ChildProcess> process_;
};

bool AwaitListening(int port) {
  std::string err;
  for (int i = 0; i < 500; ++i) {
    if (TcpClient::Connect("127.0.0.1", port, &err)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Fail("nothing listens on port " + std::to_string(port) + ": " + err);
}

// The system clock without the waits: what the import costs besides them.
class NoWaitClock final : public Clock {
 public:
  LocalTime Now() override { return Clock::System().Now(); }
  int64_t MonotonicMs() override { return Clock::System().MonotonicMs(); }
  void SleepMs(int64_t) override {}
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    Clock::System().WaitFor(cv, lock, ms);
  }
};

// The machine's clock, which also adds up how long its waits lasted.
class TimedWaitClock final : public Clock {
 public:
  LocalTime Now() override { return Clock::System().Now(); }
  int64_t MonotonicMs() override { return Clock::System().MonotonicMs(); }
  void SleepMs(int64_t ms) override {
    const Steady::time_point start = Steady::now();
    Clock::System().SleepMs(ms);
    waited_ms_ += MsSince(start);
    ++waits_;
  }
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    Clock::System().WaitFor(cv, lock, ms);
  }
  double waited_ms() const { return waited_ms_; }
  int64_t waits() const { return waits_; }

 private:
  double waited_ms_ = 0;
  int64_t waits_ = 0;
};

// Applies the price file in `folder` with `clock`; the time it took.
bool TimedImport(const ServiceFolder& folder, const std::string& store_path,
                 const std::string& log_dir, Clock& clock, double* ms,
                 std::string* log_text) {
  Settings settings;
  ReadSettings(folder.File(kSettingsFile), &settings);
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  DailyLog log(Clock::System(), log_dir);
  log.OpenLogFile();
  ArticleStore store(log, store_path);
  const Steady::time_point start = Steady::now();
  const bool ok = ImportPrices(store, settings, log, clock, folder.dir());
  *ms = MsSince(start);
  *log_text = ReadFile(log.PathFor(Clock::System().Now()));
  return ok;
}

struct ImportFigures {
  int records = 0;
  double ms = 0;
  double work_ms = 0;       // the same import on a copy, without its waits
  double wait_ms = 0;       // one 1 ms wait
  double own_waits_ms = 0;  // the import's own waits, all of them
  int64_t own_waits = 0;
  double ratio = 0;
};

bool MeasureImport(const Catalogue& catalogue, const ServiceFolder& folder,
                   int records, ImportFigures* out) {
  int modified = 0, inserted = 0, deleted = 0;
  WriteFile(folder.File(kPriceFile),
            MakePriceFile(catalogue, records, &modified, &inserted, &deleted));
  // First on a copy of the store without the waits, then for real.
  const std::string copy = folder.File("nowait.dat");
  std::error_code ec;
  fs::copy_file(folder.File(kStoreFile), copy, ec);
  if (ec) return Fail(copy + ": " + ec.message());
  std::string text;
  NoWaitClock no_wait;
  const bool copy_ok = TimedImport(folder, copy, folder.File("nowait"), no_wait,
                                   &out->work_ms, &text);
  RemoveFile(copy);
  // The waits' length is measured by a thread of its own while the import
  // runs, so both see the same machine.
  std::atomic<bool> importing{true};
  std::atomic<int64_t> waits{0};
  double waited_ms = 0;
  std::thread meter([&] {
    const Steady::time_point start = Steady::now();
    while (importing) {
      Clock::System().SleepMs(1);
      ++waits;
    }
    waited_ms = MsSince(start);
  });
  TimedWaitClock clock;
  const bool ok =
      copy_ok && TimedImport(folder, folder.File(kStoreFile),
                             folder.File("import"), clock, &out->ms, &text);
  out->own_waits_ms = clock.waited_ms();
  out->own_waits = clock.waits();
  importing = false;
  meter.join();
  out->wait_ms = waited_ms / std::max<int64_t>(1, waits.load());
  out->records = records;
  out->ratio = out->ms / (records * out->wait_ms);
  const std::string summary = "Modified = " + std::to_string(modified) +
                              ", Inserted = " + std::to_string(inserted) +
                              ", Deleted = " + std::to_string(deleted);
  if (!ok || text.find(summary) == std::string::npos)
    return Fail("the import failed or did not log \"" + summary + "\":\n" +
                text);
  return true;
}

// A server the load generator drives, and the answers it must give.
struct Server {
  const char* name;
  int port;
  const std::vector<Query>* mix;
  ChildProcess* process;  // its processor time is measured
};

// One load run's results for each of the three servers.
struct Runs {
  LoadResult echo, library, service;
};

bool Drive(const char* what, int port, int connections, double seconds,
           const std::vector<Query>& mix, LoadResult* result,
           ChildProcess* server = nullptr) {
  LoadOptions options;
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
               result, server.process);
}

bool DriveAll(const Server (&servers)[3], int connections, double seconds,
              Runs* runs) {
  return Drive(servers[0], connections, seconds, &runs->echo) &&
         Drive(servers[1], connections, seconds, &runs->library) &&
         Drive(servers[2], connections, seconds, &runs->service);
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void PrintRow(const char* name, double echo, double library, double service,
              double ratio, const char* target) {
  std::printf("  %-26s %11.1f %11.1f %11.1f %8.2f   %s\n", name, echo, library,
              service, ratio, target);
}

// Microseconds of processor time per answered query, by the load run's
// clock `index` (0: the server's, 1: the load generator's).
double CpuUsPerQuery(const LoadResult& r, size_t index) {
  if (index >= r.cpu_seconds.size() || r.queries == 0) return 0;
  return r.cpu_seconds[index] * 1e6 / static_cast<double>(r.queries);
}

// One connection leaves the processors idle most of the time: they are
// kept awake (see KeepAwake) unless --no-keep-awake says otherwise.
bool DriveOneConnection(const Options& o, const Server (&servers)[3],
                        Runs* one) {
  KeepAwake awake(o.keep_awake);
  return DriveAll(servers, 1, o.seconds, one);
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
  fs::create_directories(folder.File("build"), ec);  // its log's folder
  Steady::time_point t = Steady::now();
  if (!BuildStore(catalogue, folder.File(kStoreFile), folder.File("build"),
                  &err))
    return Fail(err), 1;
  std::fprintf(stderr, "store of %lld articles built in %.0f ms\n",
               static_cast<long long>(catalogue.size()), MsSince(t));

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

  if (o.micro) {
    fs::create_directories(folder.File("micro"), ec);
    RunMicroBenchmarks(catalogue, folder.File(kStoreFile),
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

  const std::vector<Query> mix =
      MakeQueryMix(catalogue, o.smoke ? 20000 : kQueryMix, 1);
  std::vector<Query> echo_mix = mix;
  for (Query& q : echo_mix) q.answer = EchoAnswer(q.code);

  const Server servers[3] = {
      {"echo", echo_port, &echo_mix, echo.get()},
      {"library", library_port, &echo_mix, library.get()},
      {"service", service_port, &mix, service.process()}};
  Runs one, many;
  if (!DriveOneConnection(o, servers, &one) ||
      !DriveAll(servers, o.connections, o.seconds, &many))
    return 1;
  const double rss_mb = service.PeakRssMb();
  echo.reset();
  library.reset();
  if (!service.Stop()) return 1;

  ImportFigures import;
  if (!MeasureImport(catalogue, folder, o.import_records, &import)) return 1;

  const double p50_ratio = Ratio(one.service.p50_us, one.echo.p50_us);
  const double qps_ratio = Ratio(many.service.qps, many.echo.qps);
  const double p99_ratio64 = Ratio(many.service.p99_us, many.echo.p99_us);
  PrintTable(o, one, many);
  std::printf("  %-26s %35.1f            %s\n", "service peak RSS, MB", rss_mb,
              "< 32");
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
  std::printf(
      "RESULT p50_ratio=%.2f p99_us=%.0f qps_ratio=%.2f p99_ratio64=%.2f "
      "rss_mb=%.1f import_ratio=%.3f ready_ms=%.1f\n",
      p50_ratio, one.service.p99_us, qps_ratio, p99_ratio64, rss_mb,
      import.ratio, ready_ms);
  return 0;
}

}  // namespace
}  // namespace spr::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == spr::bench::kEchoSwitch)
    return spr::bench::RunEchoServer(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == spr::bench::kLibrarySwitch)
    return spr::bench::RunLibraryServer(argv[2]);
  benchmark::Initialize(&argc, argv);
  spr::bench::Options options;
  if (!spr::bench::ParseOptions(argc, argv, &options)) return 2;
  if (options.drive_port != 0) return spr::bench::DriveOnly(options);
  return spr::bench::Run(options);
}
