/*
 * Generates a deterministic article catalogue for benchmarks, along with a SQLite store built from
 * it, barcode queries paired with the answer text expected for each, and a price file of modified,
 * deleted and inserted records. Catalogue::At derives each article from its index alone. The first
 * three blocks of instore_ indices hold item-prefix keys, price-prefix keys and zero-padded EAN-8
 * codes, and the rest hold ordinary EAN-13s. MakeQueryMix and MakePriceFile pick indices in those
 * ranges and rebuild the article to know what to expect, so the same sizes and seed give the same
 * output.
 */
#include "bench/catalogue.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "platform/clock.h"
#include "support/polish.h"

namespace spr::bench {
namespace {

// Nine digits after a three-digit prefix plus the check digit make 13.
constexpr int64_t kNineDigits = 1000000000;
// Numbers of the EANs that are no article's, and of the new articles a
// price file brings; far above any article number.
constexpr int64_t kMissingBase = 500000000;
constexpr int64_t kNewBase = 600000000;

// A bijection of 0..10^9-1: distinct article numbers give distinct digits
// that look random.
int64_t Scramble(int64_t i) {
  // Reducing i first keeps the product below about 3.9e17, well inside int64.
  return (i % kNineDigits * 387420489 + 123456789) % kNineDigits;
}

// Picked by i % 10, so half of the regular articles start with "590".
const char* const kCountries[] = {"590", "590", "590", "590", "590",
                                  "400", "500", "800", "859", "599"};

// Upper-case CP852 names, as the store holds them.
const char* const kGoods[] = {"MLEKO",
                              "MAS\x9DO",
                              "CHLEB",
                              "SER",
                              "JOGURT",
                              "KAWA",
                              "HERBATA",
                              "SOK",
                              "WODA",
                              "PIWO",
                              "CUKIER",
                              "M\xA4KA",
                              "JAJA",
                              "RY\xBD",
                              "KASZA",
                              "MI\xE0"
                              "D",
                              "\x97MIETANA",
                              "KIE\x9D"
                              "BASA",
                              "SZYNKA",
                              "CZEKOLADA",
                              "MAKARON",
                              "OLEJ",
                              "KETCHUP",
                              "PAPRYKA",
                              "\xBDUREK"};
const char* const kKinds[] = {
    "\xBDYTNI", "EKSTRA", "NATURALNY",    "\x9DOWICKI", "WIEJSKI", "BIO",
    "LIGHT",    "POLSKI", "\x97WIE\xBDY", "GRYCZANY",   "PE\x9DNY"};
const char* const kSizes[] = {"1L",  "0,5L",  "200G", "500G",
                              "1KG", "250ML", "100G", "6X1,5L"};

// The index is split into mixed-radix digits: 25 goods, 11 kinds and 8 sizes give 2200 names
// before they repeat. For i = 30 the result is KAWA, kind 30/25 = 1 (EKSTRA) and size 30/275 = 0,
// giving "KAWA EKSTRA 1L". Literals such as "MI\xE0" "D" are split so the hex escape does not
// swallow the following letter.
std::string MakeName(int64_t i) {
  const int64_t g = std::size(kGoods), k = std::size(kKinds);
  std::string name = std::string(kGoods[i % g]) + " " + kKinds[(i / g) % k] +
                     " " + kSizes[(i / (g * k)) % std::size(kSizes)];
  // A name cut in the middle of a gap would otherwise end in a blank.
  if (name.size() > kNazwaLength) name.resize(kNazwaLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int32_t MakePrice(int64_t i) {
  // The result lies between 99 and 49998, which ShownPrice shows as 0,99 to 499,98.
  return static_cast<int32_t>(99 + Scramble(i + 7) % 49900);
}

// Weights alternate 3 and 1 from the rightmost body digit. For the body "5900001" the sum is
// 3+0+0+0+0+9+15 = 27, so the check digit is 3.
char CheckDigit(const std::string& digits) {
  int sum = 0;
  for (size_t k = 0; k < digits.size(); ++k) {
    const int d = digits[digits.size() - 1 - k] - '0';
    sum += k % 2 == 0 ? 3 * d : d;
  }
  // The outer % 10 turns a sum that is a multiple of 10 into '0' rather than 10.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string InStoreKey(const char* prefix, int64_t item) {
  // The six zeros take the place of the five digits and the check digit that a query built in
  // MakeQueryMix carries after the item number.
  return prefix + Digits(item, 5) + "000000";
}

std::string ShownPrice(int64_t price) {
  // For example, 1234 gives "12,34" and 5 gives "0,05".
  return std::to_string(price / 100) + "," + Digits(price % 100, 2);
}

// A step through 0..n-1 that visits every number once.
int64_t Stride(int64_t n) {
  // A stride coprime with n makes k * s % n run through each of 0..n-1 once.
  int64_t s = 1000003;
  while (std::gcd(s, n) != 1) s += 2;
  return s;
}

std::string PriceLineText(const char* type, const std::string& ean,
                          const std::string& name_1250, int32_t price) {
  std::string name = name_1250;
  // Names are padded or cut to 20 bytes. A line is a two-character type, the EAN, the name, an
  // eight-digit price and CRLF.
  name.resize(20, ' ');
  return type + ean + name + Digits(price, 8) + "\r\n";
}

}  // namespace

std::string Digits(int64_t value, int width) {
  std::string text = std::to_string(value);
  // Padding only: a value wider than width is kept whole.
  if (static_cast<int>(text.size()) < width)
    text.insert(0, width - text.size(), '0');
  return text;
}

std::string Ean13(const std::string& body) { return body + CheckDigit(body); }

// Only the last four digits of k are used. Because instore_ is capped at 10000, every k passed in
// stays within 0..9999 and each EAN-8 is distinct.
std::string Ean8(int64_t k) {
  const std::string body = "590" + Digits(k % 10000, 4);
  return body + CheckDigit(body);
}

// For example, 100000 articles give blocks of 2000 and 94000 regular EAN-13s.
Catalogue::Catalogue(int64_t articles)
    : articles_(std::max<int64_t>(articles, 4)),
      instore_(std::clamp<int64_t>(articles_ / 50, 1, 10000)) {}

Article Catalogue::At(int64_t i) const {
  Article a;
  if (i < instore_) {
    a.ean = InStoreKey(kItemPrefix, i);
  } else if (i < 2 * instore_) {
    a.ean = InStoreKey(kPricePrefix, i - instore_);
  } else if (i < 3 * instore_) {
    // The zeros pad the eight digits to 13 characters; queries use the bare EAN-8 and expect this
    // record.
    a.ean = "00000" + Ean8(i - 2 * instore_);
  } else {
    a.ean =
        Ean13(kCountries[i % std::size(kCountries)] + Digits(Scramble(i), 9));
  }
  a.nazwa = MakeName(i);
  a.cena = MakePrice(i);
  return a;
}

std::string Catalogue::MissingEan(int64_t j) const {
  // Because Scramble is one-to-one below 10^9, these codes differ from every article with prefix
  // 590 as long as the catalogue stays below kMissingBase articles.
  return Ean13("590" + Digits(Scramble(kMissingBase + j), 9));
}

std::string Catalogue::SettingsText() {
  return "TillDir=0\r\n"
         "PricePrefix1=" +
         std::string(kPricePrefix) +
         "\r\n"
         "PricePrefix2=0\r\nPricePrefix3=0\r\nPricePrefix4=0\r\n"
         "PricePrefix5=0\r\n"
         "ItemPrefix1=" +
         std::string(kItemPrefix) +
         "\r\n"
         "ItemPrefix2=0\r\nItemPrefix3=0\r\n"
         "ShortItemCode=0\r\n";
}

bool BuildStore(const Catalogue& catalogue, const std::string& path,
                std::string* err) {
  ArticleStore store(path);
  // The lock is held across the open, every upsert and the commit.
  MutexLock lock(&store.lock());
  if (!store.OpenOrCreate()) {
    const std::vector<std::string> failures = store.TakeFailures();
    *err = "cannot create " + path +
           (failures.empty() ? "" : ": " + failures.front());
    return false;
  }
  // All articles go in before a single Commit, and a failed upsert returns without committing.
  for (int64_t i = 0; i < catalogue.size(); ++i) {
    if (store.Upsert(catalogue.At(i)) == ArticleStore::Change::kFailed) {
      *err = "cannot add article " + std::to_string(i);
      return false;
    }
  }
  if (!store.Commit()) {
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

// The name fills at least 20 bytes, and "CENA: ", padding, the price and a 3-byte suffix fill 20
// more. For the price 1234, "12,34" gives used = 14, so 6 spaces are added and the answer is 40
// bytes. Names longer than 20 lengthen the answer.
std::string ExpectedFound(const std::string& name, int64_t price) {
  std::string answer = name;
  answer.resize(std::max<size_t>(answer.size(), 20), ' ');
  const std::string shown = ShownPrice(price);
  answer += "CENA: ";
  const size_t used = shown.size() + 6 + 3;
  if (used < 20) answer.append(20 - used, ' ');
  return answer + shown + " z\x88";
}

// The code is right-aligned in 16 bytes and the answer is padded to 40. For "123", that is 13
// spaces, the code, then 4 spaces.
std::string ExpectedNotFound(const std::string& code) {
  std::string answer = "BRAK TOWARU O KODZIE";
  if (code.size() < 16) answer.append(16 - code.size(), ' ');
  answer += code;
  if (answer.size() < 40) answer.append(40 - answer.size(), ' ');
  return answer;
}

std::vector<Query> MakeQueryMix(const Catalogue& c, int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // n must be positive, which is why the regular > 0 test exists.
  auto pick = [&rng](int64_t n) {
    return static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
  };
  const int64_t regular = c.size() - 3 * c.instore();
  std::vector<Query> mix;
  mix.reserve(count);
  for (int q = 0; q < count; ++q) {
    // Out of every 40 queries, 20 are found EAN-13s, 6 are missing codes, 2 are EAN-8s, 2 are
    // short codes, 5 are item numbers and 5 are price codes; with no regular articles, the first
    // 20 become missing codes.
    const int kind = static_cast<int>(pick(40));
    Query query;
    if (kind < 20 && regular > 0) {  // a plain EAN-13 that is in the store
      const Article a = c.At(3 * c.instore() + pick(regular));
      query = {a.ean, ExpectedFound(a.nazwa, a.cena)};
    } else if (kind < 26) {  // an EAN-13 that is not
      const std::string code = c.MissingEan(pick(1000000));
      query = {code, ExpectedNotFound(code)};
    } else if (kind < 28) {  // EAN-8, found by its left-padded key
      const int64_t k = pick(c.instore());
      const Article a = c.At(2 * c.instore() + k);
      query = {Ean8(k), ExpectedFound(a.nazwa, a.cena)};
    } else if (kind < 30) {  // too short to look up
      const std::string code = Digits(pick(1000), 3);
      query = {code, ExpectedNotFound(code)};
    } else if (kind < 35) {  // item number, price from the store
      const int64_t item = pick(c.instore());
      const Article a = c.At(item);
      query = {Ean13(kItemPrefix + Digits(item, 5) + Digits(pick(100000), 5)),
               ExpectedFound(a.nazwa, a.cena)};
    } else {  // item number and the price in the barcode (00000: the store's)
      const int64_t item = pick(c.instore());
      const Article a = c.At(c.instore() + item);
      // One price code in four carries 00000; the rest carry 1 to 99999.
      const int64_t price = pick(4) == 0 ? 0 : 1 + pick(99999);
      query = {Ean13(kPricePrefix + Digits(item, 5) + Digits(price, 5)),
               ExpectedFound(a.nazwa, price == 0 ? a.cena : price)};
    }
    mix.push_back(std::move(query));
  }
  return mix;
}

std::string MakePriceFile(const Catalogue& c, int records, int* modified,
                          int* inserted, int* deleted) {
  const int64_t regular = c.size() - 3 * c.instore();
  *deleted = std::min<int64_t>(records / 20, regular / 4);
  *inserted = records / 10;
  *modified =
      std::min<int64_t>(records - *deleted - *inserted, regular - *deleted);
  *inserted = records - *deleted - *modified;
  const int64_t stride = Stride(regular);
  auto article = [&](int64_t k) {
    // Modifications use k below *modified and deletions use the next *deleted values, so the
    // stride spreads both over distinct articles.
    return c.At(3 * c.instore() + k * stride % regular);
  };
  std::string text;
  text.reserve(static_cast<size_t>(records) * 46);
  int d = 0;
  for (int m = 0; m < *modified; ++m) {
    const Article a = article(m);
    text += PriceLineText(
        "01", a.ean,
        ConvertPolish(a.nazwa, CodePage::kCp852, CodePage::kWindows1250),
        a.cena + 10);
    // Deletions spread over the file.
    if (m % 10 == 0 && d < *deleted)
      text += PriceLineText("31", article(*modified + d++).ean, "", 0);
  }
  while (d < *deleted)
    text += PriceLineText("31", article(*modified + d++).ean, "", 0);
  // New codes are scrambled from kNewBase, apart from the article and missing ranges.
  for (int i = 0; i < *inserted; ++i)
    text +=
        PriceLineText("01", Ean13("590" + Digits(Scramble(kNewBase + i), 9)),
                      "NOWY TOWAR \xA3\xF3" + std::to_string(i), 199);
  return text;
}

}  // namespace spr::bench
