// Prices, and names, as the service shows and logs them. A price travels as
// text of decimal digits in hundredths, at least three of them ("1299", "050");
// it becomes a decimal number with a comma only here.
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace spr {

// `digits` padded with zeros on the left to at least three characters
// (after a minus sign, if there is one): "5" gives "005".
std::string PriceDigits(const std::string& digits);

// All but the last two characters, a comma, the last two: "1299" gives
// "12,99", "050" gives "0,50". REQUIRES: PriceDigits form.
std::string ShownPrice(const std::string& price);

// The value divided by 100 in its shortest decimal form with a comma:
// 1299 gives "12,99", 1250 "12,5", 1200 "12", 050 "0,5".
// REQUIRES: PriceDigits form.
std::string LoggedPrice(const std::string& price);

// An article's name as the checker shows it and the log line gives it: a
// NUL byte, which a till's price file may carry into a name, becomes a
// space, since the checker library ends the answer at the first NUL.
// Appended to `*out`.
void AppendShownName(std::string_view name, std::string* out);

}  // namespace spr
