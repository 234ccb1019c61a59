#include "pricecheck/price_check.h"

#include <charconv>

#include "platform/console.h"
#include "platform/os_text.h"
#include "pricecheck/barcode.h"
#include "pricecheck/price_text.h"

namespace spr {
namespace {

constexpr char kNotFoundMark[] = "  *********************************";
// A found article's log line, but for a longer ean or name than the
// store's own.
constexpr size_t kLogLineRoom = 96;

void LogNotFound(const PriceCheckContext& ctx, const std::string& shown,
                 const char* ip) {
  ctx.log.WriteLog("EAN: " + shown + kNotFoundMark, ip);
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
  std::string line;
  line.reserve(kLogLineRoom);
  line.append("EAN: ").append(r.key).append(", TOWAR: ");
  AppendShownName(*name, &line);
  line.append(", CENA: ").append(LoggedPrice(*price));
  ctx.log.WriteLog(line, ip);
  return true;
}

}  // namespace spr
