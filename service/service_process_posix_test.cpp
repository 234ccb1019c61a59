// The service as a process, the way systemd runs it: a copy of build/bin in
// a fresh folder, the real checker library (or a stand-in) beside it, a
// notification socket of the test's own, and queries over TCP.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "articles/import_watcher.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "service/messages.h"
#include "service/service_process_fixture.h"

namespace spr {
namespace {

TEST_F(ServiceProcessTest, AnswersCheckersAndStopsOnRequest) {
  Install(kBin + "/spr_lan.so");
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  EXPECT_EQ("BRAK TOWARU O KODZIE   5901234123457    ", Query("5901234123457"));
  ASSERT_TRUE(service_->Signal(StopSignal::kTerminate));
  EXPECT_TRUE(AwaitNotification("STOPPING=1", 10000)) << seen_;
  EXPECT_EQ(0, AwaitExit());
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = ----------, " + std::string(kMsgOkStart) + "\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("IP = ----------, " + std::string(kMsgEndJob) + "\n"))
      << log;
  EXPECT_LT(log.find(kMsgOkStart), log.find(kMsgEndJob));
}

// The import keeps a missing price file silent, so a TillDir the service
// cannot read (missing, or hidden from it) is said on standard error, once.
TEST_F(ServiceProcessTest, UnreadableTillDirIsSaidOnceAtStart) {
  Install(kBin + "/spr_lan.so");
  const std::string till_dir = dir_.File("kasa");
  WriteWholeFile(dir_.File("pomo.ini"), "TillDir = " + till_dir + "\r\n");
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
  const std::string out = ReadWholeFile(run_dir_.File("output.txt"));
  const std::string said = "sprawdzarka: TillDir " + till_dir +
                           " (line 1 of pomo.ini) cannot be read: ";
  const size_t at = out.find(said);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find("TillDir", at + said.size())) << out;
}

// pomo.ini as Notepad saves it when told "Unicode": UTF-16, little-endian,
// with its byte-order mark. `text` is ASCII.
std::string Utf16(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// The start logs the settings as it understood them and where till.ok is
// looked for; a pomo.ini that is there but cannot be read is said on
// standard error too.
TEST_F(ServiceProcessTest, StartLogsTheSettingsAsUnderstood) {
  Install(kBin + "/spr_lan.so");
  const std::string kasa = dir_.File("kasa");
  ASSERT_TRUE(CreateDirectory(kasa, nullptr));
  const std::string ten_lines = "TillDir=" + kasa +
                                "\r\nPricePrefix1=29\r\nPricePrefix2=0\r\n"
                                "PricePrefix3=0\r\nPricePrefix4=0\r\n"
                                "PricePrefix5=0\r\nItemPrefix1=28\r\n"
                                "ItemPrefix2=0\r\nItemPrefix3=0\r\n"
                                "ShortItemCode=0\r\n";
  const std::string understood =
      ": TillDir=" + kasa +
      ", PricePrefix1=29, PricePrefix2=0, PricePrefix3=0, PricePrefix4=0, "
      "PricePrefix5=0, ItemPrefix1=28, ItemPrefix2=0, ItemPrefix3=0, "
      "ShortItemCode=0; till.ok is looked for in " +
      kasa;
  const std::string nothing =
      ", no setting read: TillDir=, PricePrefix1=, PricePrefix2=, "
      "PricePrefix3=, PricePrefix4=, PricePrefix5=, ItemPrefix1=, "
      "ItemPrefix2=, ItemPrefix3=, ShortItemCode=; till.ok is looked for in " +
      dir_.path() + "\n";
  const struct {
    const char* what;
    std::string file;  // "-": none; "/": a folder
    std::string logged;
    std::string said;  // on standard error; "" nothing about pomo.ini
  } kCases[] = {
      {"plain", ten_lines, "pomo.ini (Windows-1250)" + understood + "\n", ""},
      {"sectioned", "[Sprawdzarka]\r\n" + ten_lines,
       "pomo.ini (Windows-1250)" + understood +
           "; lines without \"=\", not counted: 1 \"[Sprawdzarka]\"\n",
       ""},
      {"UTF-16", Utf16(ten_lines), "pomo.ini (UTF-16)" + understood + "\n", ""},
      {"missing", "-", "pomo.ini missing" + nothing, ""},
      {"a folder", "/", "pomo.ini cannot be read (it is a folder)" + nothing,
       "sprawdzarka: pomo.ini cannot be read (it is a folder): every setting "
       "is empty, till.ok is looked for in " +
           dir_.path() + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("pomo.ini"));
    std::filesystem::remove_all(dir_.File("LOG"));
    RemoveFile(run_dir_.File("output.txt"));
    if (c.file == "/") {
      ASSERT_TRUE(CreateDirectory(dir_.File("pomo.ini"), nullptr));
    } else if (c.file != "-") {
      WriteWholeFile(dir_.File("pomo.ini"), c.file);
    }
    notify_.reset();
    Start();
    ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("IP = ----------, " + c.logged))
        << log;
    const std::string out = ReadWholeFile(run_dir_.File("output.txt"));
    if (c.said.empty()) {
      EXPECT_EQ(std::string::npos, out.find("pomo.ini")) << out;
    } else {
      EXPECT_NE(std::string::npos, out.find(c.said)) << out;
    }
  }
}

TEST_F(ServiceProcessTest, InterruptIsAStopRequestToo) {
  Install(kBin + "/spr_lan.so");
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  service_->Signal(StopSignal::kInterrupt);
  EXPECT_EQ(0, AwaitExit());
  EXPECT_NE(std::string::npos, Log().find(kMsgEndJob));
}

TEST_F(ServiceProcessTest, MissingLibraryStopsTheServiceAtStart) {
  Install("");
  Start();
  EXPECT_NE(0, AwaitExit());
  EXPECT_FALSE(AwaitNotification("READY=1", 0)) << seen_;
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = ----------, Brak biblioteki spr_lan.dll - "
                     "us\xB3uga zostanie zatrzymana\n"))  // usługa
      << log;
  EXPECT_EQ(std::string::npos, log.find(kMsgEndJob));
}

TEST_F(ServiceProcessTest, PortInUseFailsTheStart) {
  Install(kBin + "/spr_lan.so");
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  // A second installation on the same port.
  TempDir other;
  std::filesystem::copy_file(kBin + "/sprawdzarka", other.File("sprawdzarka"));
  std::filesystem::copy_file(kBin + "/spr_lan.so", other.File("spr_lan.so"));
  std::string err;
  auto second = ChildProcess::Start(
      {other.File("sprawdzarka")},
      {{"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port_)}},
      {"NOTIFY_SOCKET"}, other.File("output.txt"), &err);
  ASSERT_TRUE(second) << err;
  int code = 0;
  ASSERT_TRUE(second->Wait(30000, &code));
  EXPECT_NE(0, code);
  const std::string log = ReadWholeFile(
      DailyLog(Clock::System(), other.path()).PathFor(Clock::System().Now()));
  EXPECT_NE(std::string::npos, log.find(kMsgStartError)) << log;
  // The journal has why, as the library said it.
  const std::string said = ReadWholeFile(other.File("output.txt"));
  EXPECT_NE(std::string::npos,
            said.find("sprawdzarka: checker library: StartResult "))
      << said;
  EXPECT_NE(std::string::npos,
            said.find("cannot listen on 127.0.0.1:" + std::to_string(port_) +
                      ": Address already in use"))
      << said;
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
}

TEST_F(ServiceProcessTest, BadLibrarySettingsAreSaidOnStandardError) {
  Install(kBin + "/spr_lan.so");
  WriteWholeFile(dir_.File("spr_lan.ini"), "protocl = terminal\n");
  Start();
  EXPECT_NE(0, AwaitExit());
  const std::string said = ReadWholeFile(run_dir_.File("output.txt"));
  EXPECT_NE(std::string::npos,
            said.find("spr_lan.ini line 1: unknown key 'protocl'"))
      << said;
}

// What the library held back of its refusals (one line a second of each
// kind) it logs as it stops: the log is still open.
TEST_F(ServiceProcessTest, HeldBackRefusalsReachTheLogAtStop) {
  Install(kBin + "/spr_lan.so");
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  std::string err, answer;
  auto client = TcpClient::Connect("127.0.0.1", port_, &err);
  ASSERT_TRUE(client) << err;
  // Four lines the library drops, then a query: its answer says the four
  // were read.
  ASSERT_TRUE(
      client->Send("\x01\r\n\x01\r\n\x01\r\n\x01\r\n5901234123457\r\n"));
  ASSERT_TRUE(client->ReadLine(&answer, 10000));
  ASSERT_TRUE(service_->Signal(StopSignal::kTerminate));
  EXPECT_EQ(0, AwaitExit());
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("3 more lines dropped (byte not allowed) since the last "
                     "such line\n"))
      << log;
  EXPECT_LT(log.find(kMsgEndJob), log.find("3 more lines dropped")) << log;
}

TEST_F(ServiceProcessTest, StartResultsDecideTheStartMessage) {
  static const struct {
    const char* result;
    const char* message;
  } kCases[] = {{"1", kMsgStartError},
                {"3", kMsgStartError},
                {"4", kMsgStartError2},
                {"-1", kMsgStartError2}};
  Install(kTestLibs + "/test_spr_lan.so");
  for (const auto& c : kCases) {
    RemoveFile(dir_.File("trace"));
    Start({{"SPR_TEST_START_RESULT", c.result},
           {"SPR_TEST_TRACE", dir_.File("trace")}});
    EXPECT_NE(0, AwaitExit()) << c.result;
    const std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find(std::string("IP = ----------, ") + c.message + "\n"))
        << c.result << "\n"
        << log;
    // Status 1, start pending, went in; a failed start never calls stop.
    EXPECT_EQ("start 1\n", ReadWholeFile(dir_.File("trace"))) << c.result;
    notify_.reset();
    std::filesystem::remove_all(dir_.File("LOG"));
  }
}

TEST_F(ServiceProcessTest, LibraryLogLinesAndStopEntryPoint) {
  Install(kTestLibs + "/test_spr_lan.so");
  Start({{"SPR_TEST_TRACE", dir_.File("trace")}});
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
  EXPECT_EQ("start 1\nstop\n", ReadWholeFile(dir_.File("trace")));
  EXPECT_NE(std::string::npos,
            Log().find("IP = ----------, test library started\n"));
}

TEST_F(ServiceProcessTest, LibraryWithoutStopEntryPointIsAFailedStart) {
  Install(kTestLibs + "/test_spr_lan_no_stop.so");
  Start({{"SPR_TEST_TRACE", dir_.File("trace")}});
  EXPECT_NE(0, AwaitExit());
  EXPECT_FALSE(FileExists(dir_.File("trace")));  // nothing was called
  EXPECT_NE(std::string::npos,
            Log().find("IP = ----------, Brak funkcji "
                       "ZatrzymanieObslugiSprawdzarek w bibliotece spr_lan - "
                       "us\xB3uga zostanie zatrzymana\n"));  // usługa
}

// systemd's own check of a unit file, where systemd-analyze is installed;
// its complaints go to `scratch`.
void ExpectSystemdAcceptsUnit(const std::string& unit,
                              const std::string& scratch) {
  if (std::system("command -v systemd-analyze >/dev/null") != 0) return;
  const std::string verify =
      "systemd-analyze verify " + unit + " > " + scratch + " 2>&1";
  EXPECT_EQ(0, std::system(verify.c_str())) << ReadWholeFile(scratch);
}

TEST_F(ServiceProcessTest, InstallWritesAUnitAndUninstallRemovesIt) {
  Install("");
  const std::string units = dir_.File("units");
  CreateDirectory(units, nullptr);
  auto run2 = [&](const std::string& args, const std::string& more) {
    std::string err;
    std::vector<std::string> argv = {dir_.File("sprawdzarka")};
    if (!args.empty()) argv.push_back(args);
    if (!more.empty()) argv.push_back(more);
    std::string out = "out-" + args;  // "/uninstall" is no file name
    for (char& c : out)
      if (c == '/') c = '_';
    auto p = ChildProcess::Start(argv, {{"SPRAWDZARKA_UNIT_DIR", units}}, {},
                                 dir_.File(out), &err);
    int code = -1;
    EXPECT_TRUE(p && p->Wait(10000, &code)) << err;
    return code;
  };
  auto run = [&](const std::string& args) { return run2(args, ""); };
  EXPECT_EQ(0, run("INSTALL"));
  const std::string unit = ReadWholeFile(units + "/Service1.service");
  EXPECT_NE(std::string::npos, unit.find("Description=TALOXSprawdzarka\n"));
  EXPECT_NE(std::string::npos, unit.find("Type=notify\n"));
  EXPECT_NE(std::string::npos,
            unit.find("ExecStart=\"" + dir_.File("sprawdzarka") + "\"\n"));
  EXPECT_NE(std::string::npos, unit.find("WantedBy=multi-user.target\n"));
  // The least it needs: only its own folder writable, no privileges.
  for (const char* line :
       {"NoNewPrivileges=yes\n", "ProtectSystem=strict\n", "PrivateTmp=yes\n",
        "CapabilityBoundingSet=\n", "SystemCallFilter=@system-service\n"})
    EXPECT_NE(std::string::npos, unit.find(line)) << line;
  EXPECT_NE(std::string::npos,
            unit.find("ReadWritePaths=\"" + dir_.path() + "\"\n"));
  EXPECT_EQ(std::string::npos, unit.find("User="));
  // A failed start or a dead process is tried again, after a pause.
  for (const char* line :
       {"Restart=on-failure\n", "RestartSec=10s\n", "StartLimitIntervalSec=0\n",
        "After=network.target\n"})
    EXPECT_NE(std::string::npos, unit.find(line)) << line;
  EXPECT_EQ(std::string::npos, unit.find("BindReadOnlyPaths="));
  EXPECT_NE("", ReadWholeFile(dir_.File("out-INSTALL")));
  ExpectSystemdAcceptsUnit(units + "/Service1.service", dir_.File("verify"));
  // A dedicated user, when it exists.
  EXPECT_EQ(0, run2("INSTALL", "USER=root"));
  EXPECT_NE(std::string::npos,
            ReadWholeFile(units + "/Service1.service").find("\nUser=root\n"));
  EXPECT_EQ(1, run2("INSTALL", "USER=no_such_user_here"));
  EXPECT_NE(std::string::npos,
            ReadWholeFile(units + "/Service1.service").find("\nUser=root\n"));
  // Without USER= the account of the unit it replaces stays, and is said;
  // so is the folder of a unit that ran the program from another one.
  WriteWholeFile(units + "/Service1.service",
                 "[Service]\nExecStart=\"/srv/old 100%%/sprawdzarka\"\n"
                 "User=root\n");
  RemoveFile(dir_.File("out-INSTALL"));
  EXPECT_EQ(0, run("INSTALL"));
  EXPECT_NE(std::string::npos,
            ReadWholeFile(units + "/Service1.service").find("\nUser=root\n"));
  const std::string said = ReadWholeFile(dir_.File("out-INSTALL"));
  EXPECT_NE(std::string::npos,
            said.find("runs as root, as the unit it replaces did"))
      << said;
  EXPECT_NE(std::string::npos,
            said.find("it replaces the unit of /srv/old 100%"))
      << said;
  RemoveFile(dir_.File("out-INSTALL"));  // output is appended
  EXPECT_EQ(0, run("INSTALL"));          // its own unit now: nothing replaced
  EXPECT_EQ(
      std::string::npos,
      ReadWholeFile(dir_.File("out-INSTALL")).find("replaces the unit of"));
  EXPECT_EQ(0, run("/uninstall"));
  EXPECT_FALSE(FileExists(units + "/Service1.service"));
  EXPECT_NE(0, run("-UNINSTALL"));  // nothing left to remove
  EXPECT_EQ(2, run("bogus"));
}

// INSTALL fits the unit to the settings beside the program: a TillDir in
// /var/tmp, which the service's private /tmp would hide, is bound in
// read-only, and a listen address makes the service wait for the network.
TEST_F(ServiceProcessTest, InstallFitsTheUnitToTillDirAndListenAddress) {
  Install("");
  const std::string units = dir_.File("units");
  CreateDirectory(units, nullptr);
  WriteWholeFile(dir_.File("pomo.ini"), "TillDir=/var/tmp/kasa 1:a/\r\n");
  WriteWholeFile(dir_.File("spr_lan.ini"), "listen = 192.168.1.5:9101\n");
  std::string err;
  auto p = ChildProcess::Start({dir_.File("sprawdzarka"), "INSTALL", "SILENT"},
                               {{"SPRAWDZARKA_UNIT_DIR", units}}, {},
                               dir_.File("out"), &err);
  int code = -1;
  ASSERT_TRUE(p && p->Wait(10000, &code)) << err;
  EXPECT_EQ(0, code) << ReadWholeFile(dir_.File("out"));
  EXPECT_EQ("", ReadWholeFile(dir_.File("out")));
  const std::string unit = ReadWholeFile(units + "/Service1.service");
  EXPECT_NE(std::string::npos,
            unit.find("\nBindReadOnlyPaths=\"-/var/tmp/kasa 1\\:a\"\n"))
      << unit;
  EXPECT_NE(std::string::npos, unit.find("\nWants=network-online.target\n"
                                         "After=network-online.target\n"))
      << unit;
  EXPECT_EQ(std::string::npos, unit.find("After=network.target")) << unit;
  ExpectSystemdAcceptsUnit(units + "/Service1.service", dir_.File("verify"));
}

TEST_F(ServiceProcessTest, HelpAndVersionSayWhatTheyShouldAndExitZero) {
  Install("");
  static const struct {
    const char* arg;
    const char* said;
  } kCases[] = {
      {"--version", "sprawdzarka " SPRAWDZARKA_VERSION "\n"},
      {"--help", "usage: sprawdzarka [INSTALL"},
      {"-h", "usage: sprawdzarka [INSTALL"},
  };
  for (const auto& c : kCases) {
    std::string err;
    auto p = ChildProcess::Start({dir_.File("sprawdzarka"), c.arg}, {}, {},
                                 dir_.File("out"), &err);
    int code = -1;
    ASSERT_TRUE(p && p->Wait(10000, &code)) << err;
    EXPECT_EQ(0, code) << c.arg;
    EXPECT_NE(std::string::npos, ReadWholeFile(dir_.File("out")).find(c.said))
        << c.arg;
  }
  EXPECT_FALSE(DirectoryExists(dir_.File("LOG")));  // the service did not run
}

// Runs `sql` on pomo.dat as another program would, waiting up to a
// minute for the file; its SQLite result code.
int ExecAsAnotherProgram(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 60000);
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return rc;
}

// The service holds no lock on pomo.dat between queries: another program
// writes it at once, and the next query sees what it wrote.
TEST_F(ServiceProcessTest, AnotherProgramWritesTheStoreBetweenQueries) {
  Install(kBin + "/spr_lan.so");
  const std::string store = dir_.File("pomo.dat");
  ASSERT_EQ(SQLITE_OK,
            ExecAsAnotherProgram(
                store,
                "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);"
                "INSERT INTO articles VALUES ('5901234123457', 'MLEKO', 299)"));
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 10000)) << seen_;
  EXPECT_EQ(0u, Query("5901234123457").find("MLEKO "));
  EXPECT_EQ(0u, Query("5900000000017").find("BRAK TOWARU"));
  EXPECT_EQ(
      SQLITE_OK,
      ExecAsAnotherProgram(
          store, "INSERT INTO articles VALUES ('5900000000017', 'SER', 999)"));
  EXPECT_EQ(0u, Query("5900000000017").find("SER "));
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
}

// A stop request while the price file waiting at start is let settle ends
// the wait at once: nothing is applied, and the next start looks again.
TEST_F(ServiceProcessTest, StopDuringTheSettleWaitEndsItAtOnce) {
  Install(kBin + "/spr_lan.so");
  const std::string demo = std::string(SPR_SOURCE_DIR) + "/demo/";
  std::filesystem::copy_file(demo + "pomo.ini", dir_.File("pomo.ini"));
  std::filesystem::copy_file(demo + "till.ok", dir_.File("till.ok"));
  Start();
  // The start logs its outcome just before it looks for the price file.
  ASSERT_TRUE(AwaitLogLine(kMsgOkStart, 30000)) << Log();
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("Fill.ok")) << log;
  EXPECT_NE(std::string::npos, log.find(kMsgEndJob)) << log;
  EXPECT_FALSE(FileExists(dir_.File("last_date.txt")));
}

// The whole job with the real ten-second settle: the service reports that
// it runs before it looks at the demo's price file waiting at start, then
// applies it, and checkers get its prices.
TEST_F(ServiceProcessTest, ImportsAWaitingPriceFileAfterReadyAndAnswers) {
  Install(kBin + "/spr_lan.so");
  const std::string demo = std::string(SPR_SOURCE_DIR) + "/demo/";
  std::filesystem::copy_file(demo + "pomo.ini", dir_.File("pomo.ini"));
  std::filesystem::copy_file(demo + "till.ok", dir_.File("till.ok"));
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  EXPECT_EQ(std::string::npos, Log().find("Fill.ok")) << Log();
  const std::string fill =
      "IP = ----------, Fill.ok - OK SizeOfFile: " +
      std::to_string(ReadWholeFile(demo + "till.ok").size());
  ASSERT_TRUE(AwaitLogLine("Deleted = 0\n", 120000)) << Log();
  const std::string imported = Log();
  EXPECT_NE(std::string::npos, imported.find(fill + "\n")) << imported;
  EXPECT_NE(std::string::npos,
            imported.find("IP = ----------, Modified = 0, Inserted = 9, "
                          "Deleted = 0\n"))
      << imported;
  EXPECT_EQ("MLEKO 3,2% 1L       CENA:        2,99 z\x88",  // zł
            QueryAfterImport("5901234123457"));
  EXPECT_EQ(
      "SA\x9D"
      "ATKA WARZYWNA    CENA:       12,50 z\x88",  // SAŁATKA
      Query("2812345678901"));
  EXPECT_EQ("SZYNKA KROJONA      CENA:       12,34 z\x88",
            Query("2901234012345"));
  EXPECT_EQ("BRAK TOWARU O KODZIE   5900000000099    ", Query("5900000000099"));
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = 127.0.0.1, EAN: 2901234000000, TOWAR: SZYNKA "
                     "KROJONA, CENA: 12,34\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("IP = 127.0.0.1, EAN: 5900000000099  ***"))
      << log;
  LocalTime stamp;
  ASSERT_TRUE(FileModifiedDosTime(dir_.File("till.ok"), &stamp));
  EXPECT_EQ(FormatFileStamp(stamp), ReadWholeFile(dir_.File("last_date.txt")));
}

}  // namespace
}  // namespace spr
