#include "pricecheck/price_check.h"

#include "pricecheck/barcode.h"
#include "pricecheck/price_text.h"

namespace spr {
namespace {

constexpr char kNotFoundMark[] = "  *********************************";

void LogNotFound(const PriceCheckContext& ctx, const std::string& shown,
                 const char* ip) {
  ctx.log.WriteLog("EAN: " + shown + kNotFoundMark, ip);
}

// Searches as the key's length says; true when a record became current.
bool Search(ArticleStore& store, const std::string& key)
    REQUIRES(store.lock()) {
  if (key.size() >= kKeyLength) return store.Locate(key);
  return store.Locate(LeftPadded(key)) || store.Locate(RightPadded(key));
}

}  // namespace

bool FindArticle(const PriceCheckContext& ctx, const char* code,
                 std::string* name, std::string* price, const char* ip,
                 LookupInFlight* in_flight) {
  if (code == nullptr) return false;
  const std::string scanned = code;
  const ResolvedCode r = ResolveCode(scanned, ctx.settings);
  if (r.kind == ResolvedCode::Kind::kTooShort) return false;
  ArticleStore& store = ctx.CDSArt;
  FileId seen;  // spares the open a second look at the file
  if (!store.FileExists(&seen)) return false;
  if (r.kind == ResolvedCode::Kind::kShortPriceCode) return false;
  if (r.kind == ResolvedCode::Kind::kBadPrice) {
    LogNotFound(ctx, r.key, ip);
    return false;
  }
  // The store lock covers open to close only: the log line, with its
  // flush, is written after the lock is let go, so the other checkers'
  // lookups do not queue behind a write to the log.
  bool found = false;
  {
    LookupLock lock(store);
    if (!store.Open(&seen)) return false;  // the store said why in the log
    found = Search(store, r.key);
    if (found) {
      *name = store.Nazwa();
      *price = PriceDigits(r.barcode_price.empty() ? store.CenaText()
                                                   : r.barcode_price);
    }
    store.Close();
  }
  if (in_flight != nullptr) in_flight->End();
  if (!found) {
    // A short code is logged as scanned, a whole key as searched.
    LogNotFound(ctx, r.key.size() < kKeyLength ? scanned : r.key, ip);
    return false;
  }
  ctx.log.WriteLog("EAN: " + r.key + ", TOWAR: " + ShownName(*name) +
                       ", CENA: " + LoggedPrice(*price),
                   ip);
  return true;
}

}  // namespace spr
