// A whole till.ok applied by ImportPrices to a real store, checked against
// a plain model of the import: the store must end up with exactly the
// records the model says, in the same order.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "articles/price_import.h"
#include "support/polish.h"
#include "support/windows1250.h"

namespace {

// A fixed local time and no real sleeping or waiting, so an import never blocks.
class NoWaitClock final : public spr::Clock {
 public:
  spr::LocalTime Now() override { return {2011, 1, 19, 14, 22, 4}; }
  int64_t MonotonicMs() override { return 0; }
  void SleepMs(int64_t) override {}
  void WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&,
               int64_t) override {}
};

// Made once for all inputs; each input removes the store and rewrites till.ok in this folder.
struct World {
  World() { std::filesystem::create_directories(dir); }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("fuzz_import." + std::to_string(std::rand()));
  NoWaitClock clock;
  spr::DailyLog log{clock, dir.string()};
  spr::Settings settings;
};

// Only a to z are folded, so "ab1" equals "AB1" but non-ASCII bytes must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The file's text as the import reads it: UTF-8 and UTF-16 turned into
// Windows-1250 (support/windows1250.h has its own tests).
std::vector<spr::Article> Model(const std::string& bytes) {
  // The model reads the same Windows-1250 text that the import gets after encoding detection.
  const std::string file =
      spr::ToWindows1250(bytes, spr::DetectEncoding(bytes));
  std::vector<spr::Article> table;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t lf = file.find('\n', pos);
    if (lf == std::string::npos) lf = file.size();
    std::string line = file.substr(pos, lf - pos);
    // A long line is cut to kMaxPriceLine - 1 bytes; its tail up to the newline is dropped, not
    // read as a new line.
    if (line.size() > spr::kMaxPriceLine - 1)
      line.resize(spr::kMaxPriceLine - 1);
    // A last line without a newline is still taken: lf is then the file's size, and the loop ends.
    pos = lf + 1;
    const spr::PriceLine p = spr::ParsePriceLine(line);
    const bool deletion = spr::IsDeletion(p);
    // A price below 2 drops the line unless it is a deletion; price 1 is ignored.
    if (p.price < 2 && !deletion) continue;
    const std::string ean(p.ean);
    auto it = table.begin();
    while (it != table.end() && !SameIgnoringCase(it->ean, ean)) ++it;
    if (deletion) {
      // Deleting an ean that is not there changes nothing.
      if (it != table.end()) table.erase(it);
      continue;
    }
    // An empty name is stored as "." and every name is converted to CP852.
    std::string name = p.name.empty() ? "." : std::string(p.name);
    name = spr::ConvertPolish(name, spr::CodePage::kWindows1250,
                              spr::CodePage::kCp852);
    // A new ean goes to the end, and an update keeps its place, matching the store's rowid order.
    if (it == table.end()) {
      table.push_back({ean, name, p.price});
    } else {
      it->nazwa = name;
      it->cena = p.price;
    }
  }
  return table;
}

std::vector<spr::Article> StoreContents(const std::string& path) {
  std::vector<spr::Article> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK)
    abort();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT ean, nazwa, cena FROM articles ORDER BY rowid",
                     -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Every column is read as raw bytes whatever its type; a null value becomes an empty string.
    auto bytes = [&](int col) {
      const void* p = sqlite3_column_blob(stmt, col);
      return std::string(static_cast<const char*>(p),
                         p ? sqlite3_column_bytes(stmt, col) : 0);
    };
    out.push_back({bytes(0), bytes(1), sqlite3_column_int(stmt, 2)});
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string store_path = (world->dir / "pomo.dat").string();
  std::filesystem::remove(store_path);
  {
    std::ofstream out(world->dir / "till.ok", std::ios::binary);
    out << file;
  }
  spr::ArticleStore store(store_path);
  // Any file, however malformed, must import successfully; a false result stops the run.
  if (!spr::ImportPrices(store, world->settings, world->log, world->clock,
                         world->dir.string()))
    abort();
  const std::vector<spr::Article> want = Model(file);
  const std::vector<spr::Article> got = StoreContents(store_path);
  // The size is checked first, then each record's three fields in order.
  if (want.size() != got.size()) abort();
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i].ean != got[i].ean || want[i].nazwa != got[i].nazwa ||
        want[i].cena != got[i].cena)
      abort();
  return 0;
}
