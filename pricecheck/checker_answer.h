// What a price query shows and logs: the checker's two-line answer, 40
// characters (two lines of 20), and the query's log line, laid out from
// the same name and price.
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>

namespace spr {

// The answer for a found article: its name (CP852) on the upper line,
// "CENA: " with the price and the currency on the lower one. `price` is in
// PriceDigits form.
std::string FoundAnswer(const std::string& name, const std::string& price);
// The answer for a code that names no article: the not-found text and the
// code, right-aligned in 16 characters (longer codes make it longer).
std::string NotFoundAnswer(const std::string& code);

// The import-running text, the same for every code.
inline constexpr char kImportRunningAnswer[] =
    "   *** IMPORT ***   SPROBUJ POZNIEJ     ";

// The log line of a found article: "EAN: <key>, TOWAR: <name>, CENA: 12,99".
std::string FoundLogLine(const std::string& key, const std::string& name,
                         const std::string& price);
// The log line of a code that names no article, as `shown`.
std::string NotFoundLogLine(const std::string& shown);

}  // namespace spr
