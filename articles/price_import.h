// The price-list import: applies the till system's price file till.ok to
// the article store record by record (adds, updates, deletes) and logs how
// many of each it did.
//
// till.ok holds fixed-width lines; positions counted from 1:
//   1-2 type ("31": delete), 3-15 EAN, 16-35 name (Windows-1250),
//   36-43 price in hundredths.
// A line ends at its line feed; a carriage return before it is no part of
// any field. Only the first kMaxPriceLine characters of a line, its line
// break included, are looked at; the rest of a longer line is skipped.
//
// Thread contract: ImportPrices holds the store lock while it applies the
// file; lookups never take it (see live_articles.h for how the two keep
// apart). The parse functions are pure and callable from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "articles/article_store.h"
#include "platform/clock.h"
#include "platform/file_look.h"
#include "platform/files.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr {

inline constexpr size_t kMaxPriceLine = 499;  // line break included
inline constexpr char kDeletionType[] = "31";
// Lines read (each with its 1 ms wait) before their store work is done
// together; see price_import.cpp.
inline constexpr size_t kImportBatchRecords = 1024;
// The largest price file read (a million articles make about 45 MB).
inline constexpr size_t kMaxPriceFileBytes = size_t{256} << 20;

// One line of till.ok cut into its fields. The views point into the line.
struct PriceLine {
  std::string_view type;         // up to 2 characters
  std::string_view ean;          // up to 13 characters, spaces included
  std::string_view name;         // up to 20, characters <= space trimmed off
  int32_t price = 0;             // hundredths; 0 when the field holds no number
  bool price_is_number = false;  // the field holds a number (HoldsNumber)
};

// Cuts `line` into its fields. A line that ends early gives shorter or
// empty fields; line feeds and carriage returns at its end are dropped
// first.
PriceLine ParsePriceLine(std::string_view line);

// Reads `text` as a signed decimal integer: leading white space skipped,
// an optional sign, then digits up to the first other character. No
// digits give 0; a value beyond the int32 range gives the nearest limit.
int32_t ParsePrice(std::string_view text);

// Whether ParsePrice finds digits in `text`: after white space and an
// optional sign, a digit.
bool HoldsNumber(std::string_view text);

bool IsDeletion(const PriceLine& line);

// Applies the price file (PriceFilePath(settings, work_dir)) to `CDSArt`,
// creating the store when its file does not exist. The file is read whole
// into memory first, and what it holds is applied from there: a till that
// writes the file anew during the import changes nothing of it. A file in
// UTF-8 or UTF-16 is read as the Windows-1250 it stands for (see
// DetectEncoding). Everything the file changes is written when the store
// closes, in one step, on disk before this logs "Modified = m, Inserted =
// i, Deleted = d" and, when there were any, how many lines were skipped
// for a price field that is no number (kNoNumberBefore). What the store
// reports failing is logged as "ERROR: pomo.dat - reason". Waits 1 ms on
// `clock` after each line that passed the price rule.
// False, with nothing applied, when the price file cannot be opened or
// read to its end (the latter is logged), or the store cannot be opened,
// is damaged (SQLite's integrity check) or cannot be created; false also
// when the store could not be written (the file is then to be applied
// again). When `*stop` becomes true (the service is stopping) the import
// ends at the next line: what it changed is dropped, pomo.dat stays as it
// was, and it returns false, so the file is applied again at the next
// start.
// With `settled`, only that version of the file is applied: a price file
// that is another one by now, or was written since (its size or last-write
// time differ), or changes while it is read, counts as one that cannot be
// opened and is left for the next tick. `committed` runs once the import is
// on disk, before the summary line: the caller notes there that the file
// is applied, so that the line is logged only once that is on disk too.
// The price file is read with every kind of sharing (ReadWholeSharedFile),
// and short waits are made precise for the run (PreciseShortWaits).
bool ImportPrices(ArticleStore& CDSArt, const Settings& settings, DailyLog& log,
                  Clock& clock, const std::string& work_dir = "",
                  const std::atomic<bool>* stop = nullptr,
                  const FileLook* settled = nullptr,
                  const std::function<void()>& committed = nullptr);

inline constexpr char kImportStoppedMessage[] =
    "Import stopped: the service is stopping; pomo.dat is unchanged";
// Logged after the summary, around the count, when lines were skipped
// because their price field (positions 36-43) holds no number:
// "Skipped = 3 lines, price field not a number".
inline constexpr char kNoNumberBefore[] = "Skipped = ";
inline constexpr char kNoNumberAfter[] = " lines, price field not a number";

}  // namespace spr
