// Reads the whole article table of a store file into an ArticleTable, in
// table order, each record as the store finds it by its ean
// (kFindArticleSql: the first of an ean, ASCII letter case ignored; a name
// cut to its 20 characters; the price held to 32 bits). Records whose ean
// is not text are left out: no ean finds them.
#pragma once

#include <memory>
#include <string>

#include "articles/article_table.h"

namespace spr {

enum class LoadOutcome {
  kLoaded,
  kNotAStore,  // not SQLite, another schema, damaged: *err says which
  kBusy,       // another program held the file past every wait: *err
  kNoMemory,
};

// Reads in one read transaction. A writer holding the file is waited for
// (SQLite's busy timeout of `busy_ms`), and the whole read is tried again
// `retries` more times. Never changes the file.
LoadOutcome LoadArticleTable(const std::string& path,
                             std::unique_ptr<ArticleTable>* table,
                             std::string* err, int busy_ms = 1000,
                             int retries = 2);

}  // namespace spr
