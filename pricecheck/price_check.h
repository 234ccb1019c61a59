// Price checking: turning a scanned code into an article (FindArticle) and
// answering a checker's query (AnswerPriceQuery) with the texts of
// checker_answer.h.
#pragma once

#include <cstdint>
#include <string>

#include "articles/live_articles.h"
#include "checkerlib/checker_library.h"
#include "pricecheck/checker_answer.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr {

// What a lookup needs; all of it outlives every query.
struct PriceCheckContext {
  LiveArticles& articles;    // what pomo.dat holds, in memory
  const Settings& settings;  // read-only once the service runs
  DailyLog& log;
};

// Resolves `code` (plain EAN, item-prefixed or price-prefixed in-store
// barcode, short code) and looks it up. When found, fills `name` (CP852)
// and `price` (digits, at least three, last two hundredths). Writes its
// own log lines with `ip` as the address field. Takes no lock: it reads
// the articles' current snapshot (see live_articles.h). Not found also
// when pomo.dat is there but cannot be read: then *unreadable, when
// given, is set, no lookup line is logged, and why pomo.dat cannot be read
// goes to the log and standard error when it was not told before.
bool FindArticle(const PriceCheckContext& ctx, const char* code,
                 std::string* name, std::string* price, const char* ip,
                 bool* unreadable = nullptr);

// The whole query: sets answer (plus two NULs), number1, number2, text2 in
// every case and returns 0. While an import runs (ImportInProgress, read
// first) and while pomo.dat cannot be read the answer is the
// import-running text: the checker asks to try later rather than telling
// that the article is not there. Without a context (no service runs) the
// answer is the not-found text, without a lookup. Never throws.
int32_t AnswerPriceQuery(const PriceCheckContext* ctx, const char* ip,
                         const char* code, char* answer, int32_t* number1,
                         int32_t* number2, char* text2);

}  // namespace spr
