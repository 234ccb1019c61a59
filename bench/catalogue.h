// The benchmark's article catalogue: N articles made up from their number
// alone, so the store, the queries and the answers they expect agree
// without keeping a million articles in memory.
//
// Articles 0..instore-1 are in-store articles behind item-prefixed
// barcodes (kItemPrefix), the next instore behind price-prefixed ones
// (kPricePrefix), the next instore EAN-8 articles stored left-padded to 13;
// the rest are EAN-13 articles with Polish and European country prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "articles/article_store.h"

namespace spr::bench {

inline constexpr char kItemPrefix[] = "28";
inline constexpr char kPricePrefix[] = "29";

class Catalogue {
 public:
  explicit Catalogue(int64_t articles);

  int64_t size() const { return articles_; }
  int64_t instore() const { return instore_; }

  // The i-th article, as the store holds it.
  Article At(int64_t i) const;
  // An EAN-13 that is no article's (j = 0, 1, ...; distinct for distinct j).
  std::string MissingEan(int64_t j) const;

  // The pomo.ini that makes the service read the in-store barcodes: price
  // prefix 29, item prefix 28, five-digit item numbers.
  static std::string SettingsText();

 private:
  int64_t articles_;
  int64_t instore_;
};

// The valid EAN-13 whose first 12 digits are `body`.
std::string Ean13(const std::string& body);
// The store key of EAN-8 number k (k < 10^7): its 8 digits left-padded.
std::string Ean8(int64_t k);
std::string Digits(int64_t value, int width);

// Builds the store at `path` (which must not exist) with every article of
// `catalogue`, through the store class, in one transaction. False, with
// *err, when it fails.
bool BuildStore(const Catalogue& catalogue, const std::string& path,
                std::string* err);

// One scan and the answer the service must give to it (40 bytes, or more
// for long codes; without CR LF).
struct Query {
  std::string code;
  std::string answer;
};

// A shuffled mix of `count` queries: found EAN-13, not found, short codes
// (EAN-8 found by padding, and codes too short to look up), item-prefixed
// and price-prefixed barcodes.
std::vector<Query> MakeQueryMix(const Catalogue& catalogue, int count,
                                uint64_t seed);

// The answers as the checker shows them; written here independently of
// the service's own layout code.
std::string ExpectedFound(const std::string& name, int64_t price);
std::string ExpectedNotFound(const std::string& code);

// A price file of `records` lines, every one of them applied: mostly price
// changes of existing articles, some new articles, some deletions (Windows-1250
// names). *modified, *inserted and *deleted tell what the import must count.
std::string MakePriceFile(const Catalogue& catalogue, int records,
                          int* modified, int* inserted, int* deleted);

}  // namespace spr::bench
