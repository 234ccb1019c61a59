#include "articles/price_import.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/os_text.h"
#include "platform/shared_file.h"
#include "support/polish.h"
#include "support/windows1250.h"

namespace spr {
namespace {

// Characters of a line kept before its line feed.
constexpr size_t kMaxLineText = kMaxPriceLine - 1;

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

// The lines of a price file held in memory. A line is what comes before a
// line feed or the end of the file; of a longer line only the first
// kMaxLineText characters are kept and the rest is skipped, so its tail
// never becomes a line. A NUL byte is an ordinary character.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // The next line, without its line feed; false at the end of the text.
  bool Next(std::string_view* line) {
    if (rest_.empty()) return false;
    const size_t lf = rest_.find('\n');
    const std::string_view whole = rest_.substr(0, lf);
    rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
    *line = whole.substr(0, kMaxLineText);
    return true;
  }

 private:
  std::string_view rest_;  // what is not read yet
};

struct ImportCounts {
  int modified = 0;
  int inserted = 0;
  int deleted = 0;
  int no_number = 0;  // lines skipped for a price field that is no number
};

std::string SummaryText(const ImportCounts& c) {
  return "Modified = " + std::to_string(c.modified) +
         ", Inserted = " + std::to_string(c.inserted) +
         ", Deleted = " + std::to_string(c.deleted);
}

// A line of nothing but blanks and line breaks is no record at all.
bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (!IsBlank(c)) return false;
  return true;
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

  void Add(ArticleStore& store, std::string_view text) REQUIRES(store.lock()) {
    const PriceLine line = ParsePriceLine(text);
    const bool deletion = IsDeletion(line);
    if (line.price < 2 && !deletion) {
      if (!line.price_is_number && !IsBlankLine(text)) ++counts_.no_number;
      return;
    }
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
    switch (store.Delete(record.ean)) {
      case ArticleStore::Change::kDeleted:
        ++counts_.deleted;
        break;
      case ArticleStore::Change::kFailed:
        all_stored_ = false;
        break;
      default:
        break;
    }
  }

  void AddOrUpdateArticle(ArticleStore& store, const PendingRecord& record)
      REQUIRES(store.lock()) {
    switch (store.Upsert({record.ean, record.nazwa, record.price})) {
      case ArticleStore::Change::kModified:
        ++counts_.modified;
        break;
      case ArticleStore::Change::kInserted:
        ++counts_.inserted;
        break;
      default:
        all_stored_ = false;
        break;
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

// The price file in memory, as Windows-1250 whatever the till saved it in.
// False, with nothing read, when it is not there, is not the file that
// settled, or changed while it was read; *failed also when it could not
// be read (that is to be logged).
bool ReadPriceFile(const std::string& path, const FileLook* settled,
                   std::string* text, bool* failed) {
  FileLook read;
  std::string err;
  const WholeRead outcome =
      ReadWholeSharedFile(path, kMaxPriceFileBytes, text, &read, &err);
  *failed = outcome == WholeRead::kFailed;
  if (outcome != WholeRead::kRead) return false;
  if (settled != nullptr && !SameFileVersion(read, *settled)) return false;
  const TextEncoding encoding = DetectEncoding(*text);
  if (encoding != TextEncoding::kWindows1250)
    *text = ToWindows1250(*text, encoding);
  return true;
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

bool HoldsNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

PriceLine ParsePriceLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  PriceLine fields;
  fields.type = Field(line, 0, 2);
  fields.ean = Field(line, 2, 13);
  fields.name = TrimmedBlanks(Field(line, 15, 20));
  const std::string_view price = Field(line, 35, 8);
  fields.price = ParsePrice(price);
  fields.price_is_number = HoldsNumber(price);
  return fields;
}

bool IsDeletion(const PriceLine& line) { return line.type == kDeletionType; }

bool ImportPrices(ArticleStore& CDSArt, const Settings& settings, DailyLog& log,
                  Clock& clock, const std::string& work_dir,
                  const std::atomic<bool>* stop, const FileLook* settled,
                  const std::function<void()>& committed) {
  const std::string path = PriceFilePath(settings, work_dir);
  // Every wait below is of a millisecond, which on Windows alone would
  // otherwise last a whole timer tick (15.6 ms).
  const PreciseShortWaits precise_waits;
  MutexLock lock(&CDSArt.lock());
  // The price file is read whole first, so a file that is not there, or
  // not the version that held still, leaves the store closed and pomo.dat
  // as it was (or absent); and the till may write it anew meanwhile.
  std::string text;
  bool unreadable = false;
  if (!ReadPriceFile(path, settled, &text, &unreadable)) {
    // Half a file is never applied: the store keeps what it had.
    if (unreadable)
      log.WriteLog(
          "ERROR: reading " + SingleByteFromOsText(path) + " - nothing applied",
          kServiceIp);
    return false;
  }
  // A damaged store is not imported into: its damage would spread, and the
  // price list would count as applied while lookups cannot read it.
  if (!CDSArt.OpenOrCreate()) {
    LogFailures(CDSArt, log);
    return false;
  }
  PriceListApplier applier(clock);
  LineReader reader(text);
  std::string_view line;
  while (reader.Next(&line)) {
    if (stop != nullptr && stop->load()) {
      // What the import changed is dropped: the store keeps what it had.
      CDSArt.Abandon();
      LogFailures(CDSArt, log);
      log.WriteLog(kImportStoppedMessage, kServiceIp);
      return false;
    }
    applier.Add(CDSArt, line);
  }
  applier.Flush(CDSArt);
  const bool committed_to_disk = CDSArt.Commit();
  LogFailures(CDSArt, log);
  if (!committed_to_disk || !applier.all_stored()) return false;
  // The summary says the list is applied: by now it is on disk to stay
  // (see ArticleStore::Commit), and so is what the caller notes of it.
  if (committed) committed();
  const ImportCounts& counts = applier.counts();
  log.WriteLog(SummaryText(counts), kServiceIp);
  if (counts.no_number > 0)
    log.WriteLog(
        kNoNumberBefore + std::to_string(counts.no_number) + kNoNumberAfter,
        kServiceIp);
  return true;
}

}  // namespace spr
