/*
 * Builds and reads a hash table of articles keyed by ean, with ASCII letters compared without
 * case. ArticleTableBuilder::Add appends each record's bytes to the last of a list of 2 MiB
 * blocks. It puts a 32-bit reference to the record, with the upper half of the key's hash, into an
 * open-addressing slot array that Grow keeps at least twice the record count. Find and Prefetch
 * hash a key the same way and probe linearly from the hash's low bits. They read a record only
 * when a slot's tag matches.
 */
#include "articles/article_table.h"

#include <algorithm>
#include <cstring>

#include "platform/pages.h"

namespace spr {
namespace {

constexpr int kOffsetBits = 21;
constexpr size_t kBlockBytes = size_t{1} << kOffsetBits;
// A ref keeps 21 bits of offset and 11 of block number, so there are at most 2048 blocks and 4 GiB
// of records.
constexpr size_t kMaxBlocks = size_t{1} << (32 - kOffsetBits);
// A record takes at least 6 bytes, so none can start at the last byte of block 2047, which is the
// place this value would name.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no record starts there
constexpr size_t kFirstCapacity = 64;

// A record: ean length, ean, nazwa length, nazwa, cena (4 bytes).
constexpr size_t kRecordOverhead = 2 + sizeof(int32_t);

unsigned char Folded(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

uint64_t FoldedHash(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (char c : key) {
    h ^= Folded(static_cast<unsigned char>(c));
    h *= 0x100000001b3ull;
  }
  // Every bit of the key into the low bits the slots are picked by.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool SameFolded(const unsigned char* stored, std::string_view key) {
  for (size_t i = 0; i < key.size(); ++i)
    if (Folded(stored[i]) != Folded(static_cast<unsigned char>(key[i])))
      return false;
  return true;
}

std::string_view EanOf(const unsigned char* record) {
  return {reinterpret_cast<const char*>(record + 1), record[0]};
}

// A text's length byte and its bytes; where the next field goes.
unsigned char* Put(unsigned char* p, std::string_view text) {
  *p++ = static_cast<unsigned char>(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

ArticleTable::Slot* ArticleTable::NewSlots(size_t capacity) {
  auto* slots = static_cast<Slot*>(AllocatePages(capacity * sizeof(Slot)));
  if (slots != nullptr) std::fill(slots, slots + capacity, Slot{kEmpty, 0});
  return slots;
}

ArticleTable::~ArticleTable() {
  for (unsigned char* block : blocks_) FreePages(block, kBlockBytes);
  FreePages(slots_, capacity_ * sizeof(Slot));
}

size_t ArticleTable::MemoryBytes() const {
  return blocks_.size() * kBlockBytes + capacity_ * sizeof(Slot);
}

// Example: ref 6291556 is 3 << 21 plus 100, which is byte 100 of the fourth block.
const unsigned char* ArticleTable::RecordAt(uint32_t ref) const {
  return blocks_[ref >> kOffsetBits] + (ref & (kBlockBytes - 1));
}

ArticleTable::Slot* ArticleTable::SlotFor(std::string_view key,
                                          uint64_t hash) const {
  const size_t mask = capacity_ - 1;
  const uint32_t tag = TagOf(hash);
  // The probe wraps at the end, and it always stops because Grow keeps at least half the slots
  // empty.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.ref == kEmpty) return &slot;
    if (slot.tag != tag) continue;
    const unsigned char* record = RecordAt(slot.ref);
    if (record[0] == key.size() && SameFolded(record + 1, key)) return &slot;
  }
}

bool ArticleTable::Find(std::string_view key, Entry* out) const {
  if (key.size() > kMaxEan || capacity_ == 0) return false;
  const uint32_t ref = SlotFor(key, FoldedHash(key))->ref;
  if (ref == kEmpty) return false;
  const unsigned char* record = RecordAt(ref);
  // Skips the ean's length byte and bytes to reach the nazwa's length byte; cena follows the nazwa
  // unaligned, hence the memcpy.
  const unsigned char* nazwa = record + 1 + record[0];
  out->nazwa = {reinterpret_cast<const char*>(nazwa + 1), nazwa[0]};
  std::memcpy(&out->cena, nazwa + 1 + nazwa[0], sizeof out->cena);
  return true;
}

void ArticleTable::Prefetch(std::string_view key) const {
  if (key.size() > kMaxEan || capacity_ == 0) return;
  __builtin_prefetch(&slots_[FoldedHash(key) & (capacity_ - 1)]);
}

// At most half of the slots are ever in use.
bool ArticleTable::Grow(size_t records) {
  // Example: from 0 slots for 100 records, 64 doubles to 128 and then 256, the first at least 200.
  size_t capacity = std::max(kFirstCapacity, capacity_ * 2);
  while (capacity < records * 2) capacity *= 2;
  Slot* slots = NewSlots(capacity);
  if (slots == nullptr) return false;
  Slot* const old = slots_;
  const size_t old_capacity = capacity_;
  // SlotFor probes through slots_ and capacity_, so they change before reinsertion; a failed
  // allocation leaves the old array in place.
  slots_ = slots;
  capacity_ = capacity;
  for (size_t i = 0; i < old_capacity; ++i) {
    if (old[i].ref == kEmpty) continue;
    const std::string_view ean = EanOf(RecordAt(old[i].ref));
    *SlotFor(ean, FoldedHash(ean)) = old[i];
  }
  FreePages(old, old_capacity * sizeof(Slot));
  return true;
}

// Grow's result is not checked: with no slots, Add grows when it needs to. The bound 2^32 bytes of
// blocks divided by the 6-byte smallest record, about 715 million, limits the guesses worth sizing
// for.
ArticleTableBuilder::ArticleTableBuilder(size_t expected)
    : table_(new ArticleTable) {
  // A guess too large for memory is no reason to fail: the table grows.
  if (expected > 0 && expected < kMaxBlocks * kBlockBytes / kRecordOverhead)
    table_->Grow(expected);
}

bool ArticleTableBuilder::Add(std::string_view ean, std::string_view nazwa,
                              int32_t cena) {
  if (ean.size() > ArticleTable::kMaxEan) return true;
  ArticleTable& t = *table_;
  // Grows before SlotFor, because growing moves the slots and the slot pointer would point into
  // freed memory. Example: with 32 records in 64 slots, the 33rd needs 66 > 64, so the table grows
  // to 128.
  if ((t.count_ + 1) * 2 > t.capacity_ && !t.Grow(t.count_ + 1)) return false;
  const uint64_t hash = FoldedHash(ean);
  ArticleTable::Slot* const slot = t.SlotFor(ean, hash);
  if (slot->ref != kEmpty) return true;  // an earlier record has this ean
  if (!Append(ean, nazwa.substr(0, ArticleTable::kMaxNazwa), cena, &slot->ref))
    return false;
  // Append writes the ref only once it has a block, so on failure the slot stays empty and
  // untagged.
  slot->tag = TagOf(hash);
  ++t.count_;
  return true;
}

bool ArticleTableBuilder::Append(std::string_view ean, std::string_view nazwa,
                                 int32_t cena, uint32_t* ref) {
  ArticleTable& t = *table_;
  // At most 6 + 255 + 255 = 516 bytes, since Add cuts nazwa and drops longer eans, so a record
  // always fits in a fresh block.
  const size_t length = kRecordOverhead + ean.size() + nazwa.size();
  if (t.blocks_.empty() || t.block_used_ + length > kBlockBytes) {
    if (t.blocks_.size() == kMaxBlocks) return false;
    auto* block = static_cast<unsigned char*>(AllocatePages(kBlockBytes));
    if (block == nullptr) return false;
    t.blocks_.push_back(block);
    t.block_used_ = 0;
  }
  unsigned char* p = t.blocks_.back() + t.block_used_;
  *ref = static_cast<uint32_t>(((t.blocks_.size() - 1) << kOffsetBits) |
                               t.block_used_);
  p = Put(p, ean);
  p = Put(p, nazwa);
  std::memcpy(p, &cena, sizeof cena);
  t.block_used_ += length;
  return true;
}

std::unique_ptr<ArticleTable> ArticleTableBuilder::Finish() {
  // A builder that got no record still gives a table with 64 slots; a second Finish finds table_
  // moved out and returns null.
  if (table_ != nullptr && table_->capacity_ == 0 && !table_->Grow(0))
    return nullptr;
  return std::move(table_);
}

}  // namespace spr
