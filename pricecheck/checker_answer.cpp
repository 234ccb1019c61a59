/*
 * Builds the checker's 40-character answers and the log lines for a query from an article's name
 * and price, or from the code that found nothing. A found answer puts the name in the upper 20
 * characters and right-aligns "CENA: ", the price and the currency in the lower 20.
 * AppendShownName, ShownPrice and LoggedPrice from price_text shape the name and the price for the
 * display and the log.
 */
#include "pricecheck/checker_answer.h"

#include <cstring>

#include "pricecheck/price_text.h"

namespace spr {
namespace {

constexpr size_t kHalf = 20;
constexpr size_t kAnswerLength = 40;
constexpr size_t kCodeField = 16;
constexpr char kPriceLabel[] = "CENA: ";
// " zł": a space, z and ł (0x88 in CP852).
constexpr char kCurrency[] = " z\x88";
constexpr char kNotFoundLine[] = "BRAK TOWARU O KODZIE";
constexpr char kNotFoundMark[] = "  *********************************";
// A found article's log line, but for a longer ean or name than the
// store's own.
constexpr size_t kLogLineRoom = 96;

void PadTo(std::string* text, size_t length) {
  if (text->size() < length) text->append(length - text->size(), ' ');
}

}  // namespace

std::string FoundAnswer(const std::string& name, const std::string& price) {
  std::string answer;
  answer.reserve(kAnswerLength);
  AppendShownName(name, &answer);
  PadTo(&answer, kHalf);
  const std::string shown = ShownPrice(price);
  answer += kPriceLabel;
  // For shown "12,99", k is 5 + 6 + 3 = 14, so six spaces follow the label; a k of 20 or more adds
  // none.
  const size_t k =
      shown.size() + std::strlen(kPriceLabel) + std::strlen(kCurrency);
  if (k < kHalf) answer.append(kHalf - k, ' ');
  answer.append(shown).append(kCurrency);
  return answer;
}

std::string NotFoundAnswer(const std::string& code) {
  std::string answer = kNotFoundLine;
  // The not-found text is 20 characters. For "1234" this adds 12 spaces, and PadTo then adds 4 to
  // reach 40; a code of 16 characters or more gets no leading space and is not cut.
  if (code.size() < kCodeField) answer.append(kCodeField - code.size(), ' ');
  answer += code;
  PadTo(&answer, kAnswerLength);
  return answer;
}

std::string FoundLogLine(const std::string& key, const std::string& name,
                         const std::string& price) {
  std::string line;
  line.reserve(kLogLineRoom);
  line.append("EAN: ").append(key).append(", TOWAR: ");
  AppendShownName(name, &line);
  line.append(", CENA: ").append(LoggedPrice(price));
  return line;
}

std::string NotFoundLogLine(const std::string& shown) {
  return "EAN: " + shown + kNotFoundMark;
}

}  // namespace spr
