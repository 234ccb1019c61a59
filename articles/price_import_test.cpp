#include "articles/price_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "platform/files.h"
#include "testing/fake_clock.h"
#include "testing/stored_articles.h"
#include "testing/temp_dir.h"
#include "testing/till_record.h"

namespace spr {
namespace {

using namespace std::string_literals;

constexpr char kX[] = "5901234123457";
constexpr char kY[] = "5900000000017";
constexpr char kZ[] = "5900000000024";

// One record as the till writes it, under a short name for the tables.
constexpr auto& Record = TillRecord;

// `text` filled with `fill` to `length` characters.
std::string PadTo(std::string text, size_t length, char fill = 'x') {
  text.resize(length, fill);
  return text;
}

std::string Summary(int modified, int inserted, int deleted) {
  return "2011-01-19, 14:22:04, IP = ----------, Modified = " +
         std::to_string(modified) + ", Inserted = " + std::to_string(inserted) +
         ", Deleted = " + std::to_string(deleted) + "\n";
}

std::string SkippedLine(int lines) {
  return "2011-01-19, 14:22:04, IP = ----------, Skipped = " +
         std::to_string(lines) + " lines, price field not a number\n";
}

struct Stored {
  std::string nazwa;
  int32_t cena;
  bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stored& s) {
  return os << '{' << s.nazwa << ", " << s.cena << '}';
}

// A service folder with a log, a store and a price file.
class ImportEnv {
 public:
  ImportEnv() { log_.OpenLogFile(); }

  void Seed(const std::vector<Article>& articles) {
    MutexLock lock(&store_.lock());
    ASSERT_TRUE(store_.OpenOrCreate());
    for (const Article& a : articles)
      ASSERT_EQ(ArticleStore::Change::kInserted, store_.Upsert(a));
    ASSERT_TRUE(store_.Commit());
  }

  bool Import(const std::string& price_file) {
    WriteWholeFile(dir_.File(kPriceFile), price_file);
    return ImportPrices(store_, settings_, log_, clock_, dir_.path());
  }

  // The stored article with `ean`; nothing when there is none.
  std::optional<Stored> Find(const std::string& ean) {
    Article article;
    if (!FindStoredArticle(StorePath(), ean, &article)) return std::nullopt;
    return Stored{article.nazwa, article.cena};
  }

  std::string Log() { return ReadTextFile(dir_.File("LOG/20110119.log")); }
  std::string StorePath() const { return dir_.File(kStoreFile); }

  TempDir dir_;
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  ArticleStore store_{dir_.File(kStoreFile)};
  Settings settings_;
};

TEST(ParsePriceTest, Cases) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  static const struct {
    const char* text;
    int32_t want;
  } kCases[] = {
      {"00000499", 499},
      {"", 0},
      {"ABCDEFGH", 0},
      {"  +12x", 12},
      {"\t\r-7", -7},
      {"- 5", 0},  // no digit right after the sign
      {"+", 0},
      {"12 34", 12},
      {"0x1F", 0},
      {"99999999", 99999999},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, ParsePrice(c.text)) << c.text;
}

TEST(ParsePriceLineTest, Cases) {
  static const struct {
    std::string line;
    std::string type, ean, name;
    int32_t price;
  } kCases[] = {
      {Record("01", kX, "MASLO", "00000499"), "01", kX, "MASLO", 499},
      // Nothing after position 43 is read, digits included.
      {Record("01", kX, "MASLO", "00000499") + "77\r\n", "01", kX, "MASLO",
       499},
      {"", "", "", "", 0},
      {"3", "3", "", "", 0},
      // The EAN is taken unchanged, spaces included.
      {Record("01", " 12 34", "A", "00000100"), "01", " 12 34       ", "A",
       100},
      // Line breaks are no part of a field that a short line ends in.
      {"31590\r\n", "31", "590", "", 0},
      {"31590\n", "31", "590", "", 0},
      {"01" + PadTo(kX, 13) + "  MASLO  \r\n", "01", kX, "MASLO", 0},
      {Record("01", kX, "MASLO", "499\r\n"), "01", kX, "MASLO", 499},
      // A NUL byte is an ordinary character and shifts nothing.
      {Record("01", "590\0"s, "MA\0LO"s, "00000499"), "01",
       PadTo("590\0"s, 13, ' '), "MA\0LO"s, 499},
  };
  for (const auto& c : kCases) {
    const PriceLine got = ParsePriceLine(c.line);
    EXPECT_EQ(c.type, got.type) << c.line;
    EXPECT_EQ(c.ean, got.ean) << c.line;
    EXPECT_EQ(c.name, got.name) << c.line;
    EXPECT_EQ(c.price, got.price) << c.line;
  }
}

// One line applied to a store that holds kX and "590".
TEST(PriceImportTest, OneLine) {
  static const struct {
    const char* what;
    std::string line;
    int modified, inserted, deleted;
    std::string ean;             // the article looked at afterwards
    std::optional<Stored> want;  // what the store holds for it
    size_t sleeps;
  } kCases[] = {
      {"update", Record("01", kX, "MASLO", "00000499"), 1, 0, 0, kX,
       Stored{"MASLO", 499}, 1},
      {"insert", Record("01", kY, "MASLO", "00000499"), 0, 1, 0, kY,
       Stored{"MASLO", 499}, 1},
      {"delete", Record("31", kX, "MASLO", "00000499"), 0, 0, 1, kX,
       std::nullopt, 1},
      {"delete whatever the price", Record("31", kX, "", "00000000"), 0, 0, 1,
       kX, std::nullopt, 1},
      {"delete unknown", Record("31", kY, "", ""), 0, 0, 0, kX,
       Stored{"STARE", 100}, 1},
      {"price 1 skipped", Record("01", kX, "MASLO", "00000001"), 0, 0, 0, kX,
       Stored{"STARE", 100}, 0},
      {"price 0 skipped", Record("01", kY, "MASLO", "00000000"), 0, 0, 0, kY,
       std::nullopt, 0},
      {"no number skipped", Record("01", kX, "MASLO", "ABCDEFGH"), 0, 0, 0, kX,
       Stored{"STARE", 100}, 0},
      {"negative skipped", Record("01", kX, "MASLO", "-0000499"), 0, 0, 0, kX,
       Stored{"STARE", 100}, 0},
      {"price 2 applied", Record("01", kX, "MASLO", "00000002"), 1, 0, 0, kX,
       Stored{"MASLO", 2}, 1},
      {"blank name", Record("01", kX, "   ", "00000499"), 1, 0, 0, kX,
       Stored{".", 499}, 1},
      {"name trimmed", Record("01", kX, "\t MASLO", "  +499x"), 1, 0, 0, kX,
       Stored{"MASLO", 499}, 1},
      {"other type updates", Record("99", kX, "MASLO", "00000499"), 1, 0, 0, kX,
       Stored{"MASLO", 499}, 1},
      // ŁĄKA ŻÓŁW in Windows-1250 is stored in CP852.
      {"Polish name", Record("01", kX, "\xA3\xA5KA \xAF\xD3\xA3W", "00000499"),
       1, 0, 0, kX, Stored{"\x9D\xA4KA \xBD\xE0\x9DW", 499}, 1},
      {"CR LF", Record("01", kX, "MASLO", "00000499") + "\r\n", 1, 0, 0, kX,
       Stored{"MASLO", 499}, 1},
      {"price cut short by CR", Record("01", kX, "MASLO", "499\r\n"), 1, 0, 0,
       kX, Stored{"MASLO", 499}, 1},
      {"EAN cut short by CR", "31590\r\n", 0, 0, 1, "590", std::nullopt, 1},
      {"line ends in the name", "01" + PadTo(kX, 13) + "MASLO  \r\n", 0, 0, 0,
       kX, Stored{"STARE", 100}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    env.Seed({{kX, "STARE", 100}, {"590", "KROTKI", 300}});
    EXPECT_TRUE(env.Import(c.line));
    // A price field with no number is told after the summary.
    const std::string what = c.what;
    const bool no_number =
        what == "no number skipped" || what == "line ends in the name";
    EXPECT_EQ(Summary(c.modified, c.inserted, c.deleted) +
                  (no_number ? SkippedLine(1) : ""),
              env.Log());
    EXPECT_EQ(c.want, env.Find(c.ean));
    EXPECT_EQ(c.sleeps, env.clock_.Sleeps().size());
  }
}

// Whole files, into a store that does not exist yet.
TEST(PriceImportTest, Files) {
  const std::string x = Record("01", kX, "X", "00000100");
  const std::string y = Record("01", kY, "Y", "00000200");
  const std::string z = Record("01", kZ, "Z", "00000300");
  const std::string ghost = Record("01", kY, "GHOST", "00000777");
  static const struct {
    const char* what;
    std::string file;
    int modified, inserted, deleted;
  } kCases[] = {
      {"empty", "", 0, 0, 0},
      {"LF", x + "\n" + z + "\n", 0, 2, 0},
      {"CR LF", x + "\r\n" + z + "\r\n", 0, 2, 0},
      {"no final line break", x + "\n" + z, 0, 2, 0},
      {"empty lines", "\n" + x + "\n\n\r\n" + z + "\n\n", 0, 2, 0},
      {"same EAN twice", x + "\n" + Record("01", kX, "X2", "00000150") + "\n",
       1, 1, 0},
      {"insert, then delete", x + "\n" + Record("31", kX, "", "") + "\n", 0, 1,
       1},
      // The tail of a line longer than 498 characters is skipped, even
      // where it looks like a record; a line of exactly 498 is whole.
      {"over-long line", PadTo(x, 498) + ghost + "\n" + z + "\n", 0, 2, 0},
      {"498-character line", PadTo(x, 498) + "\n" + z + "\n", 0, 2, 0},
      {"no line break at all", x + std::string(100000, 'x') + ghost, 0, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    EXPECT_TRUE(env.Import(c.file));
    EXPECT_TRUE(FileExists(env.StorePath()));
    EXPECT_EQ(Summary(c.modified, c.inserted, c.deleted), env.Log());
    EXPECT_EQ(std::nullopt, env.Find(kY));  // never the ghost
    EXPECT_EQ(static_cast<size_t>(c.modified + c.inserted + c.deleted),
              env.clock_.Sleeps().size());
  }
}

TEST(PriceImportTest, SecondLineWithTheSameEanUpdatesTheFirst) {
  ImportEnv env;
  EXPECT_TRUE(env.Import(Record("01", kX, "MASLO", "00000499") + "\r\n" +
                         Record("01", kX, "MASLO EXTRA", "00000599") + "\r\n"));
  EXPECT_EQ(
      "2011-01-19, 14:22:04, IP = ----------, Modified = 1, Inserted = 1, "
      "Deleted = 0\n",
      env.Log());
  EXPECT_EQ((Stored{"MASLO EXTRA", 599}), env.Find(kX));
}

TEST(PriceImportTest, WaitsOneMillisecondPerAppliedLineOnly) {
  ImportEnv env;
  EXPECT_TRUE(env.Import(Record("01", kX, "A", "00000100") + "\n" +
                         Record("01", kY, "B", "00000001") + "\n" +  // skip
                         Record("01", kX, "C", "00000200") + "\n" +
                         Record("01", kZ, "D", "") + "\n" +  // skipped
                         Record("31", kZ, "", "") + "\n"));  // not found
  EXPECT_EQ(std::vector<int64_t>({1, 1, 1}), env.clock_.Sleeps());
  EXPECT_EQ(Summary(1, 1, 0) + SkippedLine(1), env.Log());
}

// Store work is done a batch of lines at a time: a line sees every line
// before it, in its own batch or an earlier one, and a stop after a batch
// was applied still leaves the store as it was.
TEST(PriceImportTest, LinesInLaterBatchesSeeTheEarlierOnes) {
  auto ean = [](size_t i) {
    const std::string number = std::to_string(i);
    return "59" + std::string(11 - number.size(), '0') + number;
  };
  const size_t articles = 2 * kImportBatchRecords + 5;
  std::string file;
  for (size_t i = 0; i < articles; ++i)
    file += Record("01", ean(i), "N" + std::to_string(i), "00000100") + "\n";
  file += Record("01", ean(0), "NEW 0", "00000200") + "\n" +
          Record("31", ean(1), "", "") + "\n" +
          Record("01", ean(2), "SKIPPED", "00000001") + "\n" +
          Record("01", ean(1), "AGAIN 1", "00000300") + "\n" +
          Record("01", ean(articles - 1), "NEW LAST", "00000400") + "\n";
  const size_t applied = articles + 4;

  ImportEnv env;
  EXPECT_TRUE(env.Import(file));
  const std::string summary = Summary(2, static_cast<int>(articles) + 1, 1);
  EXPECT_NE(std::string::npos,  // the waits moved the clock on
            env.Log().find(summary.substr(summary.find("IP = "))));
  EXPECT_EQ(applied, env.clock_.Sleeps().size());
  EXPECT_EQ((Stored{"NEW 0", 200}), env.Find(ean(0)));
  EXPECT_EQ((Stored{"AGAIN 1", 300}), env.Find(ean(1)));
  EXPECT_EQ((Stored{"N2", 100}), env.Find(ean(2)));
  EXPECT_EQ((Stored{"N1500", 100}), env.Find(ean(1500)));
  EXPECT_EQ((Stored{"NEW LAST", 400}), env.Find(ean(articles - 1)));

  ImportEnv stopped;
  stopped.Seed({{ean(0), "OLD 0", 50}});
  std::atomic<bool> stop{false};
  stopped.clock_.OnSleep([&](int64_t) {
    if (stopped.clock_.Sleeps().size() == kImportBatchRecords + 1) stop = true;
  });
  WriteWholeFile(stopped.dir_.File(kPriceFile), file);
  EXPECT_FALSE(ImportPrices(stopped.store_, stopped.settings_, stopped.log_,
                            stopped.clock_, stopped.dir_.path(), &stop));
  EXPECT_EQ((Stored{"OLD 0", 50}), stopped.Find(ean(0)));
  EXPECT_EQ(std::nullopt, stopped.Find(ean(1)));
}

// UTF-16 text as Windows saves "Unicode": a byte-order mark, then each
// character of `utf8` in two bytes (all below U+10000 here).
std::string Utf16(const std::string& utf8, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t c = b;
    int more = b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (more) c = b & (more == 2 ? 0x0F : 0x1F);
    for (++i; more > 0; --more, ++i)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// A price file saved in UTF-8 (with or without its byte-order mark) or in
// UTF-16 is cut into its columns as the Windows-1250 it stands for, so
// ŻÓŁTY SER at 24,90 is stored as such, whatever the till saved.
TEST(PriceImportTest, Utf8AndUtf16FilesAreReadAsWindows1250) {
  // ŻÓŁTY SER, in Windows-1250 and in UTF-8.
  const std::string name1250 = "\xAF\xD3\xA3TY SER";
  const std::string name_utf8 = "\xC5\xBB\xC3\x93\xC5\x81TY SER";
  const std::string line1250 = Record("01", kX, name1250, "00002490") + "\r\n";
  const std::string line_utf8 = "01" + PadTo(kX, 13, ' ') + name_utf8 +
                                std::string(11, ' ') + "00002490\r\n";
  // Ñ (U+00D1) is no letter of Windows-1250.
  const std::string other_utf8 = "01" + PadTo(kY, 13, ' ') + "\xC3\x91" +
                                 std::string(19, ' ') + "00000100\r\n";
  static const struct {
    const char* what;
    std::string file;
  } kCases[] = {
      {"Windows-1250", line1250},
      {"UTF-8", line_utf8 + other_utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + line_utf8 + other_utf8},
      {"UTF-16 LE", Utf16(line_utf8 + other_utf8, true)},
      {"UTF-16 BE", Utf16(line_utf8 + other_utf8, false)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    EXPECT_TRUE(env.Import(c.file));
    // ŻÓŁTY SER in CP852.
    EXPECT_EQ((Stored{"\xBD\xE0\x9DTY SER", 2490}), env.Find(kX));
    if (std::string(c.what) != "Windows-1250") {
      EXPECT_EQ((Stored{"?", 100}), env.Find(kY));
    }
  }
}

// The lines skipped because their price field holds no number are counted
// after the summary, which stays as it was; a blank line is no record, and
// a deletion needs no price.
TEST(PriceImportTest, LinesWithoutANumberForAPriceAreCounted) {
  ImportEnv env;
  EXPECT_TRUE(env.Import(Record("01", kX, "A", "00000100") + "\r\n" +
                         Record("01", kY, "B", "12,50 zl") + "\r\n" +
                         Record("01", kZ, "C", "        ") + "\r\n" +
                         Record("01", kZ, "D", "00000001") + "\r\n" +
                         "  \r\n\r\n" + Record("31", kX, "", "") + "\r\n" +
                         Record("01", kZ, "E", "abc") + "\r\n"));
  EXPECT_EQ(Summary(0, 2, 1) + SkippedLine(2), env.Log());
}

TEST(PriceImportTest, NulBytesDoNotShiftTheFields) {
  ImportEnv env;
  EXPECT_TRUE(env.Import(Record("01", kX, "MA\0LO"s, "00000499") + "\n"));
  EXPECT_EQ((Stored{"MA\0LO"s, 499}), env.Find(kX));
}

TEST(PriceImportTest, BinaryGarbageIsAppliedAsFarAsTheRulesTakeIt) {
  std::mt19937 random(20110119);
  std::string garbage(256 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  const size_t lines = std::count(garbage.begin(), garbage.end(), '\n') + 1;

  ImportEnv env;
  EXPECT_TRUE(env.Import(garbage));
  const std::string log = env.Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      log, m,
      std::regex("2011-01-19, 14:22:0\\d, IP = ----------, Modified = (\\d+), "
                 "Inserted = (\\d+), Deleted = (\\d+)\n"
                 "(2011-01-19, 14:22:0\\d, IP = ----------, Skipped = \\d+ "
                 "lines, price field not a number\n)?")))
      << log;
  const size_t applied = std::stoul(m[1]) + std::stoul(m[2]) + std::stoul(m[3]);
  EXPECT_LE(applied, lines);
  EXPECT_LE(applied, env.clock_.Sleeps().size());
}

TEST(PriceImportTest, UnreadableStoreIsLeftAsItIs) {
  ImportEnv env;
  const std::string junk =
      "this is no article store\n" + std::string(4096, 'j');
  WriteWholeFile(env.StorePath(), junk);
  EXPECT_FALSE(env.Import(Record("01", kX, "MASLO", "00000499") + "\n"));
  EXPECT_EQ(junk, ReadWholeFile(env.StorePath()));
  EXPECT_EQ(std::string::npos, env.Log().find("Modified = "));
  EXPECT_TRUE(env.clock_.Sleeps().empty());
}

TEST(PriceImportTest, MissingPriceFileChangesNothing) {
  ImportEnv env;
  EXPECT_FALSE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                            env.dir_.path()));
  EXPECT_FALSE(FileExists(env.StorePath()));
  EXPECT_EQ("", env.Log());
}

TEST(PriceImportTest, ReadsThePriceFileFromTillDir) {
  ImportEnv env;
  const std::string till_dir = env.dir_.File("till");
  ASSERT_TRUE(CreateDirectory(till_dir, nullptr));
  WriteWholeFile(JoinPath(till_dir, kPriceFile),
                 Record("01", kX, "MASLO", "00000499"));
  env.settings_.TillDir = till_dir;
  EXPECT_TRUE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                           env.dir_.path()));
  EXPECT_EQ((Stored{"MASLO", 499}), env.Find(kX));
}

// Only the version of the price file that held still is applied: one the
// till has replaced or written anew since is left alone, as one that
// cannot be opened, for the next tick.
TEST(PriceImportTest, AppliesOnlyTheVersionThatSettled) {
  static const struct {
    const char* what;
    bool replaced, rewritten;
  } kCases[] = {
      {"settled", false, false},
      {"replaced by a rename", true, false},
      {"written anew in place, the same size", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    env.Seed({{kX, "OLD X", 100}});
    const std::string till = env.dir_.File(kPriceFile);
    WriteWholeFile(till, Record("01", kX, "NEW X", "00000777"));
    ASSERT_TRUE(SetFileModifiedTime(till, {2011, 1, 19, 14, 0, 0}));
    FileLook settled;
    ASSERT_TRUE(LookAtFile(till, &settled));
    if (c.replaced) {
      WriteWholeFile(env.dir_.File("till.tmp"),
                     Record("01", kX, "HALF", "00000555"));
      ASSERT_TRUE(RenameFile(env.dir_.File("till.tmp"), till, nullptr));
    }
    if (c.rewritten) {
      WriteWholeFile(till, Record("01", kX, "HALF", "00000555"));
      ASSERT_TRUE(SetFileModifiedTime(till, {2011, 1, 19, 14, 0, 2}));
    }
    const bool changed = c.replaced || c.rewritten;
    EXPECT_EQ(!changed,
              ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                           env.dir_.path(), nullptr, &settled));
    EXPECT_EQ(changed ? (Stored{"OLD X", 100}) : (Stored{"NEW X", 777}),
              env.Find(kX));
    EXPECT_EQ(changed ? "" : Summary(1, 0, 0), env.Log());
  }
}

// A till that writes the price file anew in place (truncates it and writes
// the next version, as cp and copy /y do) a quarter of the way into the
// import changes nothing of it: the version read is applied whole, and the
// next one at the next import.
TEST(PriceImportTest, RewriteDuringTheImportLeavesTheVersionReadWhole) {
  auto ean = [](int i) { return std::to_string(5900000000000 + i); };
  auto version = [&](const std::string& name, const char* price) {
    std::string file;
    for (int i = 0; i < 400; ++i)
      file +=
          Record("01", ean(i), name + " " + std::to_string(i), price) + "\r\n";
    return file;
  };
  const std::string a = version("NNNA", "00000100");
  const std::string b = version("NNNB", "00000200");
  ImportEnv env;
  const std::string till = env.dir_.File(kPriceFile);
  WriteWholeFile(till, a);
  FileLook settled;
  ASSERT_TRUE(LookAtFile(till, &settled));
  env.clock_.OnSleep([&](int64_t) {
    if (env.clock_.Sleeps().size() != 100) return;
    std::FILE* f = OpenFile(till, "wb");  // truncated, as copy /y does
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(b.size(), std::fwrite(b.data(), 1, b.size(), f));
    ASSERT_EQ(0, std::fclose(f));
  });
  ASSERT_TRUE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                           env.dir_.path(), nullptr, &settled));
  env.clock_.OnSleep(nullptr);
  EXPECT_EQ(Summary(0, 400, 0), env.Log());
  for (int i : {0, 99, 100, 101, 399})
    EXPECT_EQ((Stored{"NNNA " + std::to_string(i), 100}), env.Find(ean(i)));

  ASSERT_TRUE(LookAtFile(till, &settled));
  ASSERT_TRUE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                           env.dir_.path(), nullptr, &settled));
  for (int i : {0, 100, 399})
    EXPECT_EQ((Stored{"NNNB " + std::to_string(i), 200}), env.Find(ean(i)));
}

// A stop request in the middle, or a price file that cannot be read to its
// end: none of the file is applied, the store stays exactly as it was.
TEST(PriceImportTest, StoppedOrUnreadableImportAppliesNothing) {
  const std::string file = Record("01", kX, "NEW X", "00000777") + "\n" +
                           Record("01", kY, "NEW Y", "00000888") + "\n" +
                           Record("31", kZ, "", "") + "\n" +
                           Record("01", "5900000000031", "NEW", "00000999");
  for (const bool existing : {true, false}) {
    ImportEnv env;
    if (existing) env.Seed({{kX, "OLD X", 100}, {kZ, "OLD Z", 300}});
    std::atomic<bool> stop{false};
    env.clock_.OnSleep([&](int64_t) {
      if (env.clock_.Sleeps().size() == 2) stop = true;
    });
    WriteWholeFile(env.dir_.File(kPriceFile), file);
    EXPECT_FALSE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                              env.dir_.path(), &stop));
    EXPECT_EQ(2u, env.clock_.Sleeps().size());  // it ended at the next line
    EXPECT_NE(std::string::npos, env.Log().find(kImportStoppedMessage));
    EXPECT_EQ(std::string::npos, env.Log().find("Modified = "));
    EXPECT_FALSE(FileExists(env.StorePath() + ".new"));
    if (existing) {
      EXPECT_EQ((Stored{"OLD X", 100}), env.Find(kX));
      EXPECT_EQ(std::nullopt, env.Find(kY));
      EXPECT_EQ((Stored{"OLD Z", 300}), env.Find(kZ));
    } else {
      EXPECT_FALSE(FileExists(env.StorePath()));
    }
  }
  // A folder named till.ok opens but cannot be read (on Windows it does
  // not even open).
  ImportEnv env;
  env.Seed({{kX, "OLD X", 100}});
  const std::string till_dir = env.dir_.File("till");
  ASSERT_TRUE(CreateDirectory(till_dir, nullptr));
  ASSERT_TRUE(CreateDirectory(JoinPath(till_dir, kPriceFile), nullptr));
  env.settings_.TillDir = till_dir;
  EXPECT_FALSE(ImportPrices(env.store_, env.settings_, env.log_, env.clock_,
                            env.dir_.path()));
#if !defined(_WIN32)
  EXPECT_NE(std::string::npos, env.Log().find("ERROR: reading "));
#endif
  EXPECT_EQ(std::string::npos, env.Log().find("Modified = "));
  EXPECT_EQ((Stored{"OLD X", 100}), env.Find(kX));
}

}  // namespace
}  // namespace spr
