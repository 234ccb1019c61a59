// The articles in memory against SQLite's own answer: a random store
// (duplicate eans, ASCII case variants, odd bytes, NULs, long keys, texts
// and blobs), random prefix settings and random codes. For every key a
// code resolves to, the table read into memory must find what the store
// finds by the ean (kFindArticleSql, an SQL search), and FindArticle must
// answer from it.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "articles/article_store.h"
#include "articles/live_articles.h"
#include "articles/table_loader.h"
#include "platform/clock.h"
#include "pricecheck/barcode.h"
#include "pricecheck/price_check.h"
#include "pricecheck/price_text.h"
#include "support/daily_log.h"
#include "testing/stored_articles.h"

namespace {

const std::filesystem::path kDir =
    std::filesystem::temp_directory_path() /
    ("fuzz_table." + std::to_string(std::rand()));

const char* const kPrefixChoices[] = {"0", "28", "29", "59", "ab", "AB", ""};

// Bytes a key is made of: mostly digits and letters, some odd ones.
char KeyByte(FuzzedDataProvider& in) {
  static const char kBytes[] = "0123456789abcXYZ\x00\xA5\xB5\x7F ";
  return kBytes[in.ConsumeIntegralInRange<size_t>(0, sizeof kBytes - 2)];
}

std::string NewKey(FuzzedDataProvider& in) {
  const size_t length = in.ConsumeBool()
                            ? in.ConsumeIntegralInRange<size_t>(0, 16)
                            : in.ConsumeIntegralInRange<size_t>(0, 300);
  std::string key;
  for (size_t i = 0; i < length; ++i) key += KeyByte(in);
  return key;
}

// An earlier key with its letters' case flipped here and there.
std::string Variant(FuzzedDataProvider& in, std::string key) {
  for (char& c : key)
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && in.ConsumeBool())
      c ^= 0x20;
  return key;
}

std::string PickKey(FuzzedDataProvider& in,
                    const std::vector<std::string>& pool) {
  if (pool.empty() || in.ConsumeBool()) return NewKey(in);
  return Variant(in,
                 pool[in.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)]);
}

void Bind(sqlite3_stmt* stmt, int i, const std::string& bytes, bool blob) {
  if (blob)
    sqlite3_bind_blob(stmt, i, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  else
    sqlite3_bind_text(stmt, i, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

void WriteStore(FuzzedDataProvider& in, const std::string& path,
                std::vector<std::string>* pool) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);"
               "BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO articles VALUES (?1, ?2, ?3)", -1,
                     &insert, nullptr);
  const int rows = in.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < rows; ++i) {
    const std::string ean = PickKey(in, *pool);
    pool->push_back(ean);
    Bind(insert, 1, ean, in.ConsumeIntegralInRange(0, 9) == 0);
    Bind(insert, 2, in.ConsumeRandomLengthString(30), in.ConsumeBool());
    sqlite3_bind_int64(
        insert, 3,
        in.ConsumeIntegral<int64_t>() >> in.ConsumeIntegralInRange(0, 40));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

std::string Prefix(FuzzedDataProvider& in) {
  return kPrefixChoices[in.ConsumeIntegralInRange<size_t>(
      0, std::size(kPrefixChoices) - 1)];
}

// What the store finds for `key` ("nazwa|cena"), "-" for nothing.
std::string StoreFinds(const std::string& path, const std::string& key) {
  spr::Article a;
  if (!spr::FindStoredArticle(path, key, &a)) return "-";
  return a.nazwa + "|" + std::to_string(a.cena);
}

std::string TableFinds(const spr::ArticleTable& table, const std::string& key) {
  spr::ArticleTable::Entry e;
  if (!table.Find(key, &e)) return "-";
  return std::string(e.nazwa) + "|" + std::to_string(e.cena);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::filesystem::create_directories(kDir);
  const std::string path = (kDir / "pomo.dat").string();
  std::filesystem::remove(path);
  std::vector<std::string> pool;
  WriteStore(in, path, &pool);

  std::unique_ptr<spr::ArticleTable> table;
  std::string err;
  if (spr::LoadArticleTable(path, &table, &err) != spr::LoadOutcome::kLoaded)
    abort();

  spr::Settings settings;
  for (std::string* s : {&settings.PricePrefix1, &settings.PricePrefix2,
                         &settings.ItemPrefix1, &settings.ItemPrefix2})
    *s = Prefix(in);
  settings.ShortItemCode = in.ConsumeBool() ? "1" : "0";
  spr::DailyLog log(spr::Clock::System(), kDir.string());  // never opened
  spr::LiveArticles articles(path);
  const spr::PriceCheckContext ctx{articles, settings, log};

  while (in.remaining_bytes() > 0) {
    const std::string code = PickKey(in, pool);
    // Longer keys are left out of the table: no checker can scan them.
    if (code.size() > spr::ArticleTable::kMaxEan) continue;
    if (code.find('\0') != std::string::npos) {
      // A C string ends at its NUL: only the table is asked.
      if (TableFinds(*table, code) != StoreFinds(path, code)) abort();
      continue;
    }
    const spr::ResolvedCode r = spr::ResolveCode(code, settings);
    std::string want = "-";
    if (r.kind == spr::ResolvedCode::Kind::kSearch &&
        r.key.size() <= spr::ArticleTable::kMaxEan) {
      std::vector<std::string> keys = {spr::LeftPadded(r.key)};
      if (r.key.size() < spr::kKeyLength)
        keys.push_back(spr::RightPadded(r.key));
      for (const std::string& key : keys) {
        const std::string found = TableFinds(*table, key);
        if (found != StoreFinds(path, key)) abort();
        if (want == "-") want = found;
      }
    }
    std::string name, price;
    const bool found = spr::FindArticle(ctx, code.c_str(), &name, &price, "x");
    if (r.key.size() > spr::ArticleTable::kMaxEan) continue;
    if (found != (want != "-")) abort();
    if (found && r.barcode_price.empty() &&
        name + "|" + price !=
            want.substr(0, want.rfind('|')) + "|" +
                spr::PriceDigits(want.substr(want.rfind('|') + 1)))
      abort();
  }
  return 0;
}
