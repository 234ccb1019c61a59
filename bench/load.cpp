/*
 * Loads the service through a fixed number of connections, one thread each. Each thread sends the
 * mix's queries in turn from its own offset and checks each answer against the expected one, as
 * lines or over HTTP. All threads wait for a common start time, time only the queries sent after
 * the warmup and stop at the end time. Another thread reads the CPU clocks across that measured
 * span. RunLoad then joins everything and merges the workers' latencies, errors and mismatches
 * into one result with percentiles and queries per second.
 */
#include "bench/load.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/http_checker.h"
#include "platform/tcp_client.h"

namespace spr::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kAnswerTimeoutMs = 10000;

// Each connection thread writes only to its own Worker, and RunLoad reads the workers only after
// joining, so no lock is needed.
struct Worker {
  std::vector<uint32_t> latencies_ns;
  int64_t mismatches = 0;
  std::string first_mismatch;
  std::string error;
};

double Percentile(const std::vector<uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  // The index is floor(p * n), clamped to the last sample. With 1000 samples p99 reads index 990
  // and p999 index 999; nanoseconds are turned into microseconds.
  const size_t i =
      std::min(sorted.size() - 1,
               static_cast<size_t>(p * static_cast<double>(sorted.size())));
  return sorted[i] / 1000.0;
}

// Counts a wrong answer, keeping the first one's description.
void Mismatch(Worker* worker, const std::string& code, const std::string& got,
              const std::string& expected) {
  // The post-increment sees 0 only on the first mismatch, so later ones are counted but not
  // described.
  if (worker->mismatches++ == 0)
    worker->first_mismatch =
        "code " + code + ": got \"" + got + "\", expected \"" + expected + "\"";
}

void Record(Worker* worker, Clock::time_point sent,
            Clock::time_point measure_from) {
  // Queries sent during the warmup are still answered and checked, just not timed.
  if (sent < measure_from) return;
  // A latency is capped at UINT32_MAX ns, about 4.29 s, so it fits the uint32_t samples even when
  // an answer is near the 10 s timeout.
  worker->latencies_ns.push_back(static_cast<uint32_t>(std::min<int64_t>(
      UINT32_MAX,
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent)
          .count())));
}

void RunConnection(const LoadOptions& options, const std::vector<Query>& mix,
                   size_t start, Clock::time_point begin,
                   Clock::time_point measure_from, Clock::time_point end,
                   Worker* worker) {
  std::string err;
  std::unique_ptr<TcpClient> client =
      TcpClient::Connect("127.0.0.1", options.port, &err);
  if (!client) {
    worker->error = "connect: " + err;
    return;
  }
  // Connecting happens before this sleep, so setting up connections stays outside both the warmup
  // and the measured time.
  std::this_thread::sleep_until(begin);
  std::string wire, answer;
  for (size_t i = start;; ++i) {
    // i runs on without bound and wraps over the mix, so each connection cycles through it
    // starting at its own offset.
    const Query& q = mix[i % mix.size()];
    wire.assign(q.code).append("\r\n");
    const Clock::time_point sent = Clock::now();
    // No query is sent at or after end; the one in flight when end passes still completes and is
    // counted.
    if (sent >= end) return;
    // Only one query is outstanding per connection: the next one is not sent until this answer is
    // read or the 10 s timeout ends the connection.
    if (!client->Send(wire) || !client->ReadLine(&answer, kAnswerTimeoutMs)) {
      worker->error = "no answer to " + q.code;
      return;
    }
    Record(worker, sent, measure_from);
    if (answer != q.answer) Mismatch(worker, q.code, answer, q.answer);
  }
}

// What a wrong page is shown by: the page after its style sheet.
std::string AfterStyle(const std::string& page) {
  constexpr char kStyleEnd[] = "</style>";
  const size_t at = page.find(kStyleEnd);
  // sizeof counts the array's NUL, hence the - 1 to skip just "</style>".
  return at == std::string::npos ? page
                                 : page.substr(at + sizeof kStyleEnd - 1);
}

// The same over HTTP; marks[i] is what the page for mix[i] must hold.
void RunHttpConnection(const LoadOptions& options,
                       const std::vector<Query>& mix,
                       const std::vector<std::string>& marks, size_t start,
                       Clock::time_point begin, Clock::time_point measure_from,
                       Clock::time_point end, Worker* worker) {
  std::string err;
  std::unique_ptr<HttpChecker> client =
      HttpChecker::Connect(options.port, &err);
  if (!client) {
    worker->error = "connect: " + err;
    return;
  }
  std::this_thread::sleep_until(begin);
  std::string page;
  for (size_t i = start;; ++i) {
    const Query& q = mix[i % mix.size()];
    const std::string& mark = marks[i % mix.size()];
    const Clock::time_point sent = Clock::now();
    if (sent >= end) return;
    int status = 0;
    if (!client->Ask(q.code, &status, &page, kAnswerTimeoutMs, &err)) {
      worker->error = "no answer to " + q.code + ": " + err;
      return;
    }
    Record(worker, sent, measure_from);
    if (status != 200)
      Mismatch(worker, q.code, "status " + std::to_string(status), "200");
    else if (page.find(mark) == std::string::npos)
      Mismatch(worker, q.code, AfterStyle(page), mark);
  }
}

// Reads the clocks at the start and the end of the measured time.
std::vector<double> MeasureCpu(
    const std::vector<std::function<double()>>& clocks, Clock::time_point from,
    Clock::time_point to) {
  std::vector<double> seconds(clocks.size());
  std::this_thread::sleep_until(from);
  // The start reading is subtracted and the end reading added, leaving each clock's CPU seconds
  // spent inside the measured window.
  for (size_t i = 0; i < clocks.size(); ++i) seconds[i] = -clocks[i]();
  std::this_thread::sleep_until(to);
  for (size_t i = 0; i < clocks.size(); ++i) seconds[i] += clocks[i]();
  return seconds;
}

}  // namespace

LoadResult RunLoad(const LoadOptions& options, const std::vector<Query>& mix) {
  LoadResult result;
  const auto us = [](double s) {
    return std::chrono::microseconds(static_cast<int64_t>(s * 1e6));
  };
  // Every connection is made before the clock starts.
  const Clock::time_point begin = Clock::now() + std::chrono::milliseconds(200);
  // Timing covers begin + warmup up to that point plus seconds; the warmup is run but left out.
  const Clock::time_point measure_from = begin + us(options.warmup_seconds);
  const Clock::time_point end = measure_from + us(options.seconds);
  std::vector<std::string> marks;
  if (options.http) {
    marks.reserve(mix.size());
    // Marks are built once, before any thread starts, so the connections only search pages for
    // them.
    for (const Query& q : mix) marks.push_back(AnswerPageMark(q.answer));
  }
  std::vector<Worker> workers(options.connections);
  std::vector<std::thread> threads;
  for (int c = 0; c < options.connections; ++c) {
    workers[c].latencies_ns.reserve(static_cast<size_t>(
        options.seconds * 200000 / options.connections + 1024));
    // Offsets spread the connections over the mix: 1000 queries and 4 connections start at 0, 250,
    // 500 and 750.
    const size_t start = mix.size() * c / options.connections;
    if (options.http)
      threads.emplace_back(RunHttpConnection, std::cref(options),
                           std::cref(mix), std::cref(marks), start, begin,
                           measure_from, end, &workers[c]);
    else
      threads.emplace_back(RunConnection, std::cref(options), std::cref(mix),
                           start, begin, measure_from, end, &workers[c]);
  }
  // The CPU meter runs beside the connections and sleeps until measure_from and end itself.
  std::thread cpu_meter([&] {
    result.cpu_seconds = MeasureCpu(options.cpu_clocks, measure_from, end);
  });
  for (std::thread& t : threads) t.join();
  cpu_meter.join();
  std::vector<uint32_t> all;
  for (Worker& w : workers) {
    // Only the first error, in worker order, is reported; mismatches are summed, but only the
    // first worker's description is kept.
    if (!w.error.empty() && result.error.empty()) result.error = w.error;
    if (w.mismatches > 0 && result.mismatches == 0)
      result.first_mismatch = w.first_mismatch;
    result.mismatches += w.mismatches;
    all.insert(all.end(), w.latencies_ns.begin(), w.latencies_ns.end());
  }
  std::sort(all.begin(), all.end());
  result.queries = static_cast<int64_t>(all.size());
  // Queries per second divide the timed queries by the measured seconds alone, without the warmup.
  result.qps = static_cast<double>(all.size()) / options.seconds;
  result.p50_us = Percentile(all, 0.50);
  result.p99_us = Percentile(all, 0.99);
  result.p999_us = Percentile(all, 0.999);
  result.max_us = all.empty() ? 0 : all.back() / 1000.0;
  // A run passes only with no error, no mismatch and at least one timed query.
  result.ok = result.error.empty() && result.mismatches == 0 && !all.empty();
  return result;
}

}  // namespace spr::bench
