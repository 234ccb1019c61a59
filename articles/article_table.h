// The articles as lookups read them: a table in memory, built in one go
// (ArticleTableBuilder) and never changed afterwards, so any number of
// threads read it at once without a lock.
//
// A record is a few bytes in large blocks (ean, nazwa, cena side by side,
// no string objects); an open-addressing hash of the ean, ASCII letters
// folded to upper case, points at it. Each slot keeps more of the hash
// beside its record's place, so a probe reads a record only when that
// much matches already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace spr {

class ArticleTable {
 public:
  // Longer eans are left out of the table: no checker can scan them (the
  // checker network passes codes of at most 64 characters).
  static constexpr size_t kMaxEan = 255;
  static constexpr size_t kMaxNazwa = 255;  // longer names are cut

  struct Entry {
    std::string_view nazwa;  // valid while the table lives
    int32_t cena = 0;
  };

  ~ArticleTable();
  ArticleTable(const ArticleTable&) = delete;
  ArticleTable& operator=(const ArticleTable&) = delete;

  // The record whose ean equals `key` with ASCII letter case ignored and
  // every other byte compared exactly; of several, the one added first.
  bool Find(std::string_view key, Entry* out) const;
  // Starts fetching what Find(key) reads first into the processor's
  // cache, for a caller with other work to do before it finds `key`.
  void Prefetch(std::string_view key) const;
  size_t size() const { return count_; }
  // What the table holds of the system's memory.
  size_t MemoryBytes() const;

 private:
  friend class ArticleTableBuilder;
  ArticleTable() = default;

  struct Slot {
    // Where a record starts: its block in the high bits, its offset in the
    // block in the low ones.
    uint32_t ref;
    uint32_t tag;  // the hash's high half
  };

  const unsigned char* RecordAt(uint32_t ref) const;
  // The slot that holds `key`'s record, or the empty slot where it would go.
  Slot* SlotFor(std::string_view key, uint64_t hash) const;
  static Slot* NewSlots(size_t capacity);
  // Makes room for `records` (at least twice as many slots).
  bool Grow(size_t records);

  std::vector<unsigned char*> blocks_;
  size_t block_used_ = 0;  // bytes used in the last block
  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // slots, a power of two
  size_t count_ = 0;
};

// Builds a table record by record; the first record of an ean wins.
class ArticleTableBuilder {
 public:
  // `expected`: about how many records will come; the table is made that
  // large at once instead of growing on the way.
  explicit ArticleTableBuilder(size_t expected = 0);
  // Adds a record unless one with the same ean (ASCII letter case
  // ignored) came before it; an ean longer than kMaxEan is left out.
  // False when the system has no memory for it.
  bool Add(std::string_view ean, std::string_view nazwa, int32_t cena);
  // The table; the builder is spent.
  std::unique_ptr<ArticleTable> Finish();

 private:
  bool Append(std::string_view ean, std::string_view nazwa, int32_t cena,
              uint32_t* ref);
  std::unique_ptr<ArticleTable> table_;
};

}  // namespace spr
