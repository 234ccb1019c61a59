#include <atomic>
#include <cstring>

#include "pricecheck/price_check.h"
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

std::atomic<const PriceCheckContext*> g_context{nullptr};

void PadTo(std::string* text, size_t length) {
  if (text->size() < length) text->append(length - text->size(), ' ');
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
  if (ctx->ImportInProgress.load()) return kImportRunningAnswer;
  std::string name, price;
  bool unreadable = false;
  if (FindArticle(*ctx, code, &name, &price, ip, &unreadable))
    return FoundAnswer(name, price);
  // Whether the article is there cannot be told: the checker asks the
  // customer to try later, as during an import.
  if (unreadable) return kImportRunningAnswer;
  return NotFoundAnswer(code);
}

int32_t Respond(const PriceCheckContext* ctx, const char* ip, const char* code,
                char* answer, int32_t* number1, int32_t* number2, char* text2) {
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

}  // namespace

std::string FoundAnswer(const std::string& name, const std::string& price) {
  std::string answer;
  answer.reserve(kAnswerLength);
  AppendShownName(name, &answer);
  PadTo(&answer, kHalf);
  const std::string shown = ShownPrice(price);
  answer += kPriceLabel;
  const size_t k =
      shown.size() + std::strlen(kPriceLabel) + std::strlen(kCurrency);
  if (k < kHalf) answer.append(kHalf - k, ' ');
  answer.append(shown).append(kCurrency);
  return answer;
}

std::string NotFoundAnswer(const std::string& code) {
  std::string answer = kNotFoundLine;
  if (code.size() < kCodeField) answer.append(kCodeField - code.size(), ' ');
  answer += code;
  PadTo(&answer, kAnswerLength);
  return answer;
}

int32_t AnswerPriceQuery(const PriceCheckContext& ctx, const char* ip,
                         const char* code, char* answer, int32_t* number1,
                         int32_t* number2, char* text2) {
  return Respond(&ctx, ip, code, answer, number1, number2, text2);
}

void SetPriceCheckContext(const PriceCheckContext* ctx) { g_context = ctx; }

}  // namespace spr

extern "C" int32_t SPR_CDECL OnPriceQuery(const char* ip, const char* code,
                                          char* answer, int32_t* number1,
                                          int32_t* number2, char* text2) {
  return spr::Respond(spr::g_context.load(), ip, code, answer, number1, number2,
                      text2);
}
