// pomo.dat read from outside the store, for tests and fuzz targets: what a
// record holds as the import sees it, through a read-only connection of
// its own.
#pragma once

#include <string>
#include <vector>

#include "articles/article_store.h"

namespace spr {

// The record `ean` names (kFindArticleSql: ASCII letter case ignored, every
// byte compared, the first in table order), its name cut to kNazwaLength
// and its price held to 32 bits as the store reads them. False when there
// is none or the file cannot be read.
bool FindStoredArticle(const std::string& path, const std::string& ean,
                       Article* found);

// A new store at `path` (nothing may be there) with `articles`, in this
// order, written through ArticleStore; false when that failed.
bool WriteNewStore(const std::string& path,
                   const std::vector<Article>& articles);

}  // namespace spr
