#include "articles/price_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/os_text.h"
#include "platform/shared_file.h"
#include "support/polish.h"

namespace spr {
namespace {

// Characters of a line kept before its line feed.
constexpr size_t kMaxLineText = kMaxPriceLine - 1;
constexpr size_t kReadBufferSize = 64 * 1024;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The `length` characters at `pos` (from 0), fewer or none where the line
// ends first.
std::string_view Field(std::string_view line, size_t pos, size_t length) {
  if (pos >= line.size()) return {};
  return line.substr(pos, length);
}

// Reads a file opened in binary mode line by line through its own buffer,
// so CR LF and LF files read the same everywhere and a NUL byte is an
// ordinary character. A line is what comes before a line feed or the end
// of the file; of a longer line only the first kMaxLineText characters are
// kept and the rest is skipped, so its tail never becomes a line.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file), buffer_(kReadBufferSize) {
    line_.reserve(kMaxLineText);
  }

  // The next line, without its line feed, valid until the next call. False
  // at the end of the file or when reading failed (see failed()).
  bool Next(std::string_view* line) {
    line_.clear();
    bool any = false;
    while (pos_ < end_ || Fill()) {
      any = true;
      const char* start = buffer_.data() + pos_;
      const size_t available = end_ - pos_;
      const void* lf = std::memchr(start, '\n', available);
      const size_t length =
          lf != nullptr ? static_cast<const char*>(lf) - start : available;
      line_.append(start, std::min(length, kMaxLineText - line_.size()));
      if (lf != nullptr) {
        pos_ += length + 1;
        break;
      }
      pos_ = end_;
    }
    *line = line_;
    return any;
  }

  bool failed() const { return failed_; }

 private:
  bool Fill() {
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ == 0 && std::ferror(file_)) failed_ = true;
    return end_ > 0;
  }

  std::FILE* const file_;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;  // unread bytes of buffer_
  std::string line_;
  bool failed_ = false;
};

struct ImportCounts {
  int modified = 0;
  int inserted = 0;
  int deleted = 0;
};

std::string SummaryText(const ImportCounts& c) {
  return "Modified = " + std::to_string(c.modified) +
         ", Inserted = " + std::to_string(c.inserted) +
         ", Deleted = " + std::to_string(c.deleted);
}

// One line that passed the price rule, kept until its batch is applied.
struct PendingRecord {
  bool deletion = false;
  std::string ean;
  std::string nazwa;  // CP852, "." for a blank name
  int32_t price = 0;
};

// Applies the lines of one price file to an open store and counts what it
// did. Each line waits its millisecond as it is read; its store work is
// done with its batch's (kImportBatchRecords lines). A record's store work
// done right after a 1 ms wait finds every cache cold and costs several
// times what it costs among others, and since the whole file is one
// transaction, written at the close, when a record reached the store
// inside it cannot be seen from outside. The batch's strings keep their
// buffers from batch to batch.
class PriceListApplier {
 public:
  explicit PriceListApplier(Clock& clock)
      : clock_(clock), batch_(kImportBatchRecords) {}

  void Add(ArticleStore& store, const PriceLine& line) REQUIRES(store.lock()) {
    const bool deletion = IsDeletion(line);
    if (line.price < 2 && !deletion) return;
    PendingRecord& record = batch_[pending_++];
    record.deletion = deletion;
    record.ean.assign(line.ean.data(), line.ean.size());
    record.price = line.price;
    if (!deletion) {
      const std::string_view name = line.name.empty() ? "." : line.name;
      record.nazwa.assign(name.data(), name.size());
      record.nazwa = ConvertPolish(std::move(record.nazwa),
                                   CodePage::kWindows1250, CodePage::kCp852);
    }
    clock_.SleepMs(1);
    if (pending_ == batch_.size()) Flush(store);
  }

  // Applies the records read since the last batch.
  void Flush(ArticleStore& store) REQUIRES(store.lock()) {
    for (size_t i = 0; i < pending_; ++i) {
      const PendingRecord& record = batch_[i];
      if (record.deletion) {
        DeleteArticle(store, record);
      } else {
        AddOrUpdateArticle(store, record);
      }
    }
    pending_ = 0;
  }

  const ImportCounts& counts() const { return counts_; }
  // False when the store refused a record.
  bool all_stored() const { return all_stored_; }

 private:
  void DeleteArticle(ArticleStore& store, const PendingRecord& record)
      REQUIRES(store.lock()) {
    if (!store.Locate(record.ean)) return;
    if (store.Delete()) {
      ++counts_.deleted;
    } else {
      all_stored_ = false;
    }
  }

  void AddOrUpdateArticle(ArticleStore& store, const PendingRecord& record)
      REQUIRES(store.lock()) {
    const bool known = store.Locate(record.ean);
    if (known) {
      store.Edit();
    } else {
      store.Insert();
      store.SetEan(record.ean);
    }
    store.SetNazwa(record.nazwa);
    store.SetCena(record.price);
    if (!store.Post()) {
      all_stored_ = false;
    } else if (known) {
      ++counts_.modified;
    } else {
      ++counts_.inserted;
    }
  }

  Clock& clock_;
  std::vector<PendingRecord> batch_;
  size_t pending_ = 0;  // records of batch_ read and not yet applied
  ImportCounts counts_;
  bool all_stored_ = true;
};

// What the store says went wrong, as log lines.
void LogFailures(ArticleStore& store, DailyLog& log) REQUIRES(store.lock()) {
  for (const std::string& failure : store.TakeFailures())
    log.WriteLog("ERROR: " + failure, kServiceIp);
}

// Opens the store, or creates it when its file does not exist.
bool OpenOrCreate(ArticleStore& store) REQUIRES(store.lock()) {
  if (store.FileExists()) return store.Open();
  store.Close();  // a table still open from before goes first
  return store.Create();
}

}  // namespace

int32_t ParsePrice(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(limit, value * 10 + (text[i] - '0'));
  return static_cast<int32_t>(negative ? -value : value);
}

PriceLine ParsePriceLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  PriceLine fields;
  fields.type = Field(line, 0, 2);
  fields.ean = Field(line, 2, 13);
  fields.name = TrimmedBlanks(Field(line, 15, 20));
  fields.price = ParsePrice(Field(line, 35, 8));
  return fields;
}

bool IsDeletion(const PriceLine& line) { return line.type == kDeletionType; }

bool ImportPrices(ArticleStore& CDSArt, const Settings& settings, DailyLog& log,
                  Clock& clock, const std::string& work_dir,
                  const std::atomic<bool>* stop, const FileId* settled) {
  const std::string path = PriceFilePath(settings, work_dir);
  // Every wait below is of a millisecond, which on Windows alone would
  // otherwise last a whole timer tick (15.6 ms).
  const PreciseShortWaits precise_waits;
  MutexLock lock(&CDSArt.lock());
  // The price file is opened first, so a file that is not there, or not
  // the one that held still, leaves the store closed and pomo.dat as it was
  // (or absent).
  FileId opened;
  std::FILE* file = OpenSharedForReading(path, &opened);
  if (file != nullptr && settled != nullptr && opened != *settled) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) {
    CDSArt.Close();  // no table may stay open holding the store
    return false;
  }
  if (!OpenOrCreate(CDSArt)) {
    std::fclose(file);
    LogFailures(CDSArt, log);
    return false;
  }
  PriceListApplier applier(clock);
  LineReader reader(file);
  std::string_view line;
  bool stopped = false;
  while (reader.Next(&line)) {
    if (stop != nullptr && stop->load()) {
      stopped = true;
      break;
    }
    applier.Add(CDSArt, ParsePriceLine(line));
  }
  const bool read_to_end = !reader.failed();
  std::fclose(file);
  if (!stopped && read_to_end) applier.Flush(CDSArt);
  // Half a file is never applied: the store keeps what it had.
  if (stopped || !read_to_end) {
    CDSArt.Abandon();
    LogFailures(CDSArt, log);
    log.WriteLog(stopped ? std::string(kImportStoppedMessage)
                         : "ERROR: reading " + SingleByteFromOsText(path) +
                               " - nothing applied",
                 kServiceIp);
    return false;
  }
  const bool closed = CDSArt.Close();
  LogFailures(CDSArt, log);
  if (!closed) return false;
  log.WriteLog(SummaryText(applier.counts()), kServiceIp);
  return applier.all_stored();
}

}  // namespace spr
