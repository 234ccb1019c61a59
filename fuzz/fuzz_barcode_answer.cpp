// A scanned code from end to end: ResolveCode under any prefix settings,
// then AnswerPriceQuery against a real store in a temp folder, with the
// answer laid out in a buffer the size the checker library gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "articles/article_store.h"
#include "platform/clock.h"
#include "pricecheck/barcode.h"
#include "pricecheck/price_check.h"
#include "support/daily_log.h"

namespace {

// One store that every input shares: the log file is opened, and the store is created, filled with
// the articles below and committed once.
struct World {
  World() {
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "pomo.dat");
    log.OpenLogFile();
    // The store's own lock is held across opening, upserting and committing.
    spr::MutexLock lock(&store.lock());
    store.OpenOrCreate();
    // The keys cover 28- and 29-style codes, left- and right-padded keys, letters and a
    // 14-character key; the prices reach both ends of int32.
    const spr::Article articles[] = {
        {"5901234123457", "MLEKO", 1299},
        {"2812345000000", "ITEM FIVE", 5},
        {"2812340000000", "ITEM FOUR", 250},
        {"2901234000000", "PRICE CODE", 999},
        {"2901230000000", "PRICE FOUR", 1},
        {"0000012345678", "LEFT PADDED", -5},
        {"1234567800000", "RIGHT PADDED", 2147483647},
        {"ABCDEFGHIJKLM", "LETTERS", -2147483647 - 1},
        {"2800000000000",
         "\xA5\x86\xA9\x88\xE4\xA2\x98\xBE\xAB\xA4\x8F\xA8"
         "\x9D\xE3\xE0\x97\xBD\x8D__",
         100},
        {"12345678901234", "LONG", 7},
    };
    for (const spr::Article& a : articles) store.Upsert(a);
    store.Commit();
  }
  ~World() { std::filesystem::remove_all(dir); }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("fuzz_barcode." + std::to_string(std::rand()));
  spr::DailyLog log{spr::Clock::System(), dir.string()};
  spr::ArticleStore store{(dir / "pomo.dat").string()};
  spr::LiveArticles articles{(dir / "pomo.dat").string()};
  spr::Settings settings;
  spr::PriceCheckContext ctx{articles, settings, log};
};

// Each of the eight prefix settings takes one of these by its byte modulo 8, so an empty prefix
// and a letter prefix occur.
const char* const kPrefixChoices[] = {"",   "0", "28",  "29",
                                      "59", "2", "290", "AB"};

// A 5-byte code gives max(40, 20 + 16) = 40; a 30-byte code gives 20 + 30 = 50.
size_t ExpectedNotFoundLength(const std::string& code) {
  return std::max<size_t>(40, 20 + std::max<size_t>(16, code.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  // Ten bytes choose the settings, so at least one byte is left for the code.
  if (size < 11) return 0;
  spr::Settings& s = world->settings;
  std::string* prefixes[] = {&s.PricePrefix1, &s.PricePrefix2, &s.PricePrefix3,
                             &s.PricePrefix4, &s.PricePrefix5, &s.ItemPrefix1,
                             &s.ItemPrefix2,  &s.ItemPrefix3};
  // data[0] = 13 gives 13 % 8 = 5, so PricePrefix1 is "2".
  for (size_t i = 0; i < 8; ++i) *prefixes[i] = kPrefixChoices[data[i] % 8];
  s.ShortItemCode = data[8] & 1 ? "1" : "0";
  // Taken when the low four bits are all set, one input in sixteen.
  const bool importing = (data[9] & 0x0F) == 0x0F;
  const std::string code(reinterpret_cast<const char*>(data) + 10, size - 10);
  const std::string c_code = code.c_str();  // what a C caller hands over

  const spr::ResolvedCode r = spr::ResolveCode(c_code, s);
  // Only codes shorter than 4 bytes may be judged too short.
  if (r.kind == spr::ResolvedCode::Kind::kTooShort && c_code.size() >= 4)
    abort();
  // A search key is the code itself or 13 characters long.
  if (r.kind == spr::ResolvedCode::Kind::kSearch &&
      r.key.size() != c_code.size() && r.key.size() != 13)
    abort();
  // A price read from the barcode has 1 to 5 digits and no leading zero.
  if (!r.barcode_price.empty() &&
      (r.barcode_price.size() > 5 || r.barcode_price[0] == '0'))
    abort();

  char answer[kMaxAnswerBytes];
  char text2[kMaxText2Bytes];
  // Filled with 'x' so that a missing terminator shows up in the strnlen and answer[length + 1]
  // checks.
  std::memset(answer, 'x', sizeof answer);
  std::memset(text2, 'x', sizeof text2);
  int32_t number1 = -1, number2 = -1;
  int32_t rc = -1;
  const auto query = [&] {
    rc = spr::AnswerPriceQuery(&world->ctx, "10.0.0.1", c_code.c_str(), answer,
                               &number1, &number2, text2);
    return true;
  };
  // Asked from inside Import, so the answer must be the import-running text.
  if (importing)
    world->articles.Import(query);  // answered while the import runs
  else
    query();
  // Whatever the code, the call returns 0, number1 0, number2 3 and an empty text2.
  if (rc != 0 || number1 != 0 || number2 != 3 || text2[0] != '\0') abort();
  const size_t length = strnlen(answer, sizeof answer);
  // The text must end with two NULs, so it is at most the buffer size minus 2.
  if (length > sizeof answer - 2 || answer[length + 1] != '\0') abort();
  const std::string text(answer, length);
  if (importing) {
    if (text != spr::kImportRunningAnswer) abort();
  } else if (text.compare(0, 20, "BRAK TOWARU O KODZIE") == 0) {
    // Cut only where the library's buffer ends.
    if (text.size() !=
        std::min<size_t>(ExpectedNotFoundLength(c_code), sizeof answer - 2))
      abort();
  } else if (text.size() < 40 || text.compare(20, 6, "CENA: ") != 0) {
    abort();  // found: a 20-character name, then the price line
  }
  // The two layouts on their own, with any name and price digits.
  const std::string name = code.substr(0, std::min<size_t>(20, code.size()));
  std::string digits;
  for (char c : code)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() < 3) digits.insert(0, "0");
  const std::string found = spr::FoundAnswer(name, digits);
  if (found.size() < 40 || found.compare(20, 6, "CENA: ") != 0) abort();
  // Without a buffer, the not-found text keeps its full length.
  if (spr::NotFoundAnswer(code).size() != ExpectedNotFoundLength(code)) abort();
  return 0;
}
