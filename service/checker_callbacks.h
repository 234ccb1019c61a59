// The checker library's two callbacks and what they reach: the query
// callback answers from the service's price-check context, the log
// callback writes to the service's log. Both are set while a service
// runs; nothing crosses into the library from either (no exceptions).
#pragma once

#include <cstdint>
#include <string>

#include "checkerlib/checker_library.h"
#include "pricecheck/price_check.h"
#include "support/daily_log.h"

namespace spr {

// What the callbacks answer from and log to; nullptr while no service runs
// (queries then get the not-found text without a lookup, library lines are
// dropped). Both must outlive every callback that may still see them.
void SetCallbackTargets(const PriceCheckContext* ctx, DailyLog* log);

// What the library logs while its start entry point runs: collected from
// BeginStartLines to EndStartLines, which returns the lines (at most
// eight) joined by "; ".
void BeginStartLines();
std::string EndStartLines();

}  // namespace spr

// The query callback: AnswerPriceQuery with the context set above.
extern "C" int32_t SPR_CDECL OnPriceQuery(const char* ip, const char* code,
                                          char* answer, int32_t* number1,
                                          int32_t* number2, char* text2);
// The log callback: the library's line in the log set above.
extern "C" int32_t SPR_CDECL OnLibraryLog(const char* ip, int32_t, int32_t,
                                          const char* message);
