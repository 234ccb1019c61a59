#include "pricecheck/price_check.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/console.h"
#include "platform/os_text.h"
#include "pricecheck/barcode.h"
#include "pricecheck/price_text.h"

namespace spr {
namespace {

void LogNotFound(const PriceCheckContext& ctx, const std::string& shown,
                 const char* ip) {
  ctx.log.WriteLog(NotFoundLogLine(shown), ip);
}

// Told once for each reason (see LiveArticles::Current): in the log, and on
// standard error, the journal, for a store nobody can read at all.
void LogFailure(const PriceCheckContext& ctx, const std::string& failure) {
  ctx.log.WriteLog("ERROR: " + failure, kServiceIp);
  ConsolePrint(ConsoleStream::kError,
               "sprawdzarka: " + OsTextFromSingleByte(failure) + "\n");
}

// Searches as the key's length says; true when a record was found.
bool Search(const ArticleTable& table, const std::string& key,
            ArticleTable::Entry* entry) {
  if (key.size() >= kKeyLength) return table.Find(key, entry);
  return table.Find(LeftPadded(key), entry) ||
         table.Find(RightPadded(key), entry);
}

std::string CenaText(int32_t cena) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, cena).ptr;
  return std::string(digits, end);
}

// Copies `text` and two NUL bytes into the library's buffer, cut so that
// they fit it.
void WriteAnswer(const std::string& text, char* answer) {
  const size_t length = std::min(text.size(), size_t{kMaxAnswerBytes} - 2);
  std::memcpy(answer, text.data(), length);
  answer[length] = '\0';
  answer[length + 1] = '\0';
}

std::string Answer(const PriceCheckContext* ctx, const char* ip,
                   const char* code) {
  if (ctx == nullptr) return NotFoundAnswer(code);
  // Read before the articles are (see live_articles.h).
  if (ctx->articles.ImportInProgress()) return kImportRunningAnswer;
  std::string name, price;
  bool unreadable = false;
  if (FindArticle(*ctx, code, &name, &price, ip, &unreadable))
    return FoundAnswer(name, price);
  // Whether the article is there cannot be told: the checker asks the
  // customer to try later, as during an import.
  if (unreadable) return kImportRunningAnswer;
  return NotFoundAnswer(code);
}

}  // namespace

bool FindArticle(const PriceCheckContext& ctx, const char* code,
                 std::string* name, std::string* price, const char* ip,
                 bool* unreadable) {
  if (code == nullptr) return false;
  const std::string scanned = code;
  const ResolvedCode r = ResolveCode(scanned, ctx.settings);
  if (r.kind == ResolvedCode::Kind::kTooShort) return false;
  std::string failure;
  const std::shared_ptr<const ArticleSnapshot> articles = ctx.articles.Current(
      &failure, r.key.size() >= kKeyLength ? std::string_view(r.key) : "");
  if (!failure.empty()) LogFailure(ctx, failure);
  if (articles == nullptr || articles->Unreadable()) {
    if (unreadable != nullptr) *unreadable = true;
    return false;
  }
  if (!articles->look.exists) return false;
  if (r.kind == ResolvedCode::Kind::kShortPriceCode) return false;
  if (r.kind == ResolvedCode::Kind::kBadPrice) {
    LogNotFound(ctx, r.key, ip);
    return false;
  }
  ArticleTable::Entry entry;
  if (!Search(*articles->table, r.key, &entry)) {
    // A short code is logged as scanned, a whole key as searched.
    LogNotFound(ctx, r.key.size() < kKeyLength ? scanned : r.key, ip);
    return false;
  }
  name->assign(entry.nazwa);
  *price = PriceDigits(r.barcode_price.empty() ? CenaText(entry.cena)
                                               : r.barcode_price);
  ctx.log.WriteLog(FoundLogLine(r.key, *name, *price), ip);
  return true;
}

int32_t AnswerPriceQuery(const PriceCheckContext* ctx, const char* ip,
                         const char* code, char* answer, int32_t* number1,
                         int32_t* number2, char* text2) {
  const char* safe_ip = ip != nullptr ? ip : "";
  const char* safe_code = code != nullptr ? code : "";
  try {
    if (answer != nullptr) WriteAnswer(Answer(ctx, safe_ip, safe_code), answer);
  } catch (...) {
    // Out of memory at worst: the checker shows nothing rather than the
    // library seeing an exception.
    if (answer != nullptr) WriteAnswer("", answer);
  }
  if (text2 != nullptr) text2[0] = '\0';
  if (number1 != nullptr) *number1 = 0;
  if (number2 != nullptr) *number2 = 3;
  return 0;
}

}  // namespace spr
