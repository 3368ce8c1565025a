// SPDX-License-Identifier: Apache-2.0
#include <csignal>

#include "tests/tools/commands/Recordctl.h"

TEST_F(Recordctl, CommandsThatOnlyReadNeverCreateAStore) {
  const std::vector<std::vector<std::string>> commands = {{"list"},
                                                          {"show", "x"},
                                                          {"names"},
                                                          {"facets", "site"},
                                                          {"sources", "--host", "h"},
                                                          {"export"},
                                                          {"export", "--format", "csv"},
                                                          {"export", "--all"},
                                                          {"info"},
                                                          {"remove", "--all", "--yes"},
                                                          {"users", "list"},
                                                          {"users", "show", "x"},
                                                          {"settings", "get", "x"},
                                                          {"explain", "--where", "a=1"},
                                                          {"check"},
                                                          {"compact"},
                                                          {"doctor"},
                                                          {"files", "check"},
                                                          {"backup", path("b.db")},
                                                          {"init", "--dry-run"},
                                                          {"copy", "file:" + path("store.db"), "file:" + path("b.db")}};
  for (const auto& command : commands) {
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 3) << command.front() << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << command.front();
    EXPECT_NE(outcome.err, "") << command.front();
    EXPECT_FALSE(storeExists()) << command.front();
  }
}

TEST_F(Recordctl, WrongUseIsStatus2) {
  const std::vector<std::vector<std::string>> commands = {{},
                                                          {"frobnicate"},
                                                          {"list", "--frobnicate"},
                                                          {"list", "--limit", "-1"},
                                                          {"list", "--kind", "thing"},
                                                          {"list", "--where", "a="},
                                                          {"list", "--columns", "size:a"},
                                                          {"show"},
                                                          {"sources", "--host", ""},
                                                          {"export", "--format", "csv", "--json"},
                                                          {"export", "--all", "--where", "a=1"},
                                                          {"export", "--all", "--kind", "scenario"},
                                                          {"export", "--all", "--format", "csv"},
                                                          {"import", "x.csv", "--time-unit", "h"},
                                                          {"users", "update", "ann"},
                                                          {"list", "--password-file", "x"},
                                                          {"list", "--store", "u:secret@localhost"},
                                                          {"copy", "file:a", "file:b", "--from-password-file", "x"},
                                                          {"import"},
                                                          {"import", "nowhere.json"},
                                                          {"import-sumo", "nowhere"},
                                                          {"settings", "set", "a", "b", "no json"},
                                                          {"users", "add", "a", "--role", "owner:experiment"},
                                                          {"list", "--store", "mongodb://u:secret@localhost"},
                                                          {"list", "--store", "localhost:99999"},
                                                          {"list", "--user", "u"},
                                                          {"list", "--password", "secret"},
                                                          {"list", "--password=secret"},
                                                          {"list", "-psecret"},
                                                          {"list", "secret"}};
  for (const auto& command : commands) {
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 2) << (command.empty() ? "" : command.front()) << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.find("recordctl: "), 0U) << outcome.err;
    EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << outcome.err;
  }
}

TEST_F(Recordctl, AStoreOutOfReachIsStatus3) {
  environment["RECORDCTL_STORE"] = "127.0.0.1:1";
  const Outcome outcome = run({"list"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("127.0.0.1:1"), std::string::npos) << outcome.err;
}

TEST_F(Recordctl, AFilterThatIsWrongIsShownWithAMark) {
  const Outcome outcome = run({"list", "--where", "site= and year=1932"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "recordctl: in the filter: expected a value, found \"and\" (a text of that kind stands in quotes)\n"
            "  site= and year=1932\n"
            "        ^\n");
}

TEST_F(Recordctl, AListFitsTheWidthAndNeverWraps) {
  importPlots();
  environment["COLUMNS"] = "38";
  EXPECT_EQ(withoutIds(output({"list", "--limit", "2", "--skip", "1"})),
            "id                        site    \u2026\n"
            "ID  Waseca  \u2026\n"
            "ID  Morris  \u2026\n");
}

TEST_F(Recordctl, WhatIsNotATerminalGetsNoColoursAndNoEllipsis) {
  output({"import", file("a.csv", "site\n" + std::string(300, 'x') + "\n"), "--category", "site"});
  const std::string list = output({"list"});
  EXPECT_EQ(list.find('\x1b'), std::string::npos);
  EXPECT_NE(list.find(std::string(300, 'x')), std::string::npos);
}

TEST_F(Recordctl, SettingUpMayBeRepeated) {
  const std::string first = output({"init"});
  EXPECT_NE(first.find("done: "), std::string::npos);
  EXPECT_EQ(output({"init"}).find("done: "), std::string::npos);
  EXPECT_NE(output({"init", "--dry-run"}).find("already there: "), std::string::npos);
}

TEST_F(Recordctl, AccessIsControlledOnceTheAdministratorHasAPassword) {
  importPlots();
  output({"init", "--admin-password-file", file("admin", "canary-1\n")});
  EXPECT_EQ(run({"list"}).status, 3);
  environment["RECORDCTL_PASSWORD"] = "canary-2";
  const Outcome refused = run({"list", "--user", "admin"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ((refused.out + refused.err).find("canary"), std::string::npos) << refused.err;
  EXPECT_EQ(run({"list", "--user", "admin", "--password-file", path("admin")}).status, 0);
  environment["RECORDCTL_PASSWORD"] = "canary-1";
  output({"users", "add", "ann", "--role", "read:experiment", "--user", "admin", "--new-password-file",
          file("ann", "canary-3")});
  environment["RECORDCTL_PASSWORD"] = "canary-3";
  EXPECT_EQ(countLines(output({"list", "--json", "--user", "ann"})), 4U);
  EXPECT_EQ(run({"remove", "--all", "--yes", "--user", "ann"}).status, 3);
}

TEST_F(Recordctl, AUserAndTheAdministratorsPasswordComeInOneGo) {
  importPlots();
  file("ann", "canary-2\n");
  const std::vector<std::string> add{"users",
                                     "add",
                                     "ann",
                                     "--role",
                                     "read:experiment",
                                     "--new-password-file",
                                     path("ann"),
                                     "--admin-password-file",
                                     file("admin", "canary-1\n")};
  EXPECT_EQ(run(add).err, "recordctl: user \"ann\" added\n");
  const auto as = [this](const std::string& user, std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--user", user, "--password-file", path(user)});
    return run(arguments);
  };
  EXPECT_EQ(as("ann", {"remove", "--all", "--yes"}).status, 3);
  EXPECT_EQ(run({"list"}).status, 3);
  EXPECT_EQ(as("ann", {"list"}).err, "");
  EXPECT_EQ(countLines(as("admin", {"list", "--json"}).out), 4U);
  EXPECT_EQ(as("admin", {"users", "list"}).err, "");
}

TEST_F(Recordctl, AUserWhoCannotBeAddedLeavesTheAdministratorWithoutAPassword) {
  importPlots();
  std::vector<std::string> add{"users",           "add",  "ann", "--role", "read:experiment", "--new-password-file",
                               file("ann", "x1"), "--yes"};
  output(add);
  add.insert(add.end(), {"--admin-password-file", file("admin", "canary-1\n")});
  EXPECT_EQ(run(add).status, 2) << "there is such a user";
  EXPECT_EQ(countRecords(), 4) << "nobody in particular may still read";
}

TEST_F(Recordctl, AnImportThatFailsAsAWholeMakesNoFile) {
  const std::string rows = "site,year\nx,1931\ny,soon\n";
  const std::vector<std::string> columns{"--category", "site", "--description", "year:int", "--all-or-nothing"};
  std::vector<std::string> import{"import", file("a.csv", rows)};
  import.insert(import.end(), columns.begin(), columns.end());
  EXPECT_EQ(run(import).status, 1);
  EXPECT_FALSE(storeExists());
  std::vector<std::string> piped{"import", "-", "--format", "csv"};
  piped.insert(piped.end(), columns.begin(), columns.end());
  EXPECT_EQ(run(piped, rows).status, 1);
  EXPECT_FALSE(storeExists());
  for (const auto& entry : std::filesystem::directory_iterator(path("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  file("a.csv", "site,year\nx,1931\n");
  output(import);
  EXPECT_EQ(countRecords(), 1);
  EXPECT_EQ(output({"names", "--json"}).substr(0, 14), "{\"name\": \"site");
  output({"check"});
}

TEST_F(Recordctl, AnImportWithoutAGoodRowMakesNoFile) {
  EXPECT_EQ(run({"import", file("a.csv", "year\nsoon\n"), "--description", "year:int"}).status, 1);
  EXPECT_FALSE(storeExists());
}

TEST_F(Recordctl, AStoreIsCheckedAndCompacted) {
  importPlots();
  const std::string report = output({"check", "--json"});
  EXPECT_EQ(report.substr(0, 12), "{\"records\": ");
  EXPECT_NE(report.find("\"problems\": 0}"), std::string::npos) << report;
  EXPECT_EQ(run({"compact"}).status, 0);
  EXPECT_EQ(countRecords(), 4);
}

TEST_F(Recordctl, AColumnThatNoRowHasIsWrongUseBeforeAnythingIsWritten) {
  const Outcome outcome = run({"import", file("a.json", R"([{"site": "x"}])"), "--category", "site,farm"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "recordctl: no row has the column \"farm\"\n");
  EXPECT_FALSE(storeExists());
}

TEST_F(Recordctl, AFileThatIsNoJsonIsWrongInputBeforeAnythingIsWritten) {
  const Outcome outcome = run({"import", file("a.json", R"([{"site": "x"}, {"site")"), "--category", "site"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(storeExists());
}

TEST_F(Recordctl, WhatCannotBeWrittenIsNoSuccess) {
  importPlots();
  std::filesystem::remove(path("stdout"));
  std::filesystem::create_symlink("/dev/full", path("stdout"));
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"export"}, {"list"}, {"list", "--json"}, {"facets", "site"}, {"--help"}}) {
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 2) << command.front();
    EXPECT_EQ(outcome.err, "recordctl: standard output cannot be written\n");
  }
}

TEST_F(Recordctl, ASignalThatWasIgnoredBeforeStaysIgnored) {
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignoring, &before), 0);
  run({"import", "/proc/self/status", "--format", "csv"});  // what the process says of itself becomes records
  ASSERT_EQ(::sigaction(SIGTERM, &before, nullptr), 0);
  const std::string status = output({"export"});
  const std::string label = R"("SigIgn:", "recordctl": ")";
  const std::size_t place = status.find(label);
  ASSERT_NE(place, std::string::npos) << status;
  const auto signals = std::stoull(status.substr(place + label.size(), 16), nullptr, 16);
  EXPECT_NE(signals & (1ULL << (SIGTERM - 1U)), 0U) << status;
}

TEST_F(Recordctl, NoFileTakesThePlaceOfAStandardStreamThatIsClosed) {
  importPlots();
  closed = {0};
  const Outcome outcome = run({"import", file("a.jsonl", "{}"), "-", "--format", "jsonl"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("-: Bad file descriptor"), std::string::npos) << outcome.err;
  closed = {1};
  EXPECT_EQ(run({"list"}).err, "recordctl: standard output cannot be written\n");
}

TEST_F(Recordctl, ACopyMayBeAskedForByNobodyWhereItComesFrom) {
  importPlots();
  const std::string controlled = "file:" + path("controlled.db");
  output({"init", "--store", controlled, "--admin-password-file", file("admin", "canary-1\n")});
  const std::vector<std::string> copy{"copy",  "file:" + path("store.db"), controlled,   "--user",
                                      "admin", "--password-file",          path("admin")};
  EXPECT_EQ(run(copy).status, 3) << "the source knows no admin";
  std::vector<std::string> anonymous = copy;
  anonymous.insert(anonymous.end(), {"--from-user", ""});
  EXPECT_EQ(output(anonymous), "5 documents copied, 0 were there already, 0 differ\n");
}

TEST_F(Recordctl, ARestoreTakesThePlaceOfAStoreWithItsUsers) {
  importPlots();
  environment["RECORDCTL_NEW_PASSWORD"] = "hers";
  output({"users", "add", "ann", "--role", "read:experiment", "--admin-password-file", file("admin", "secret")});
  const auto as = [&](const std::string& user, const std::string& password, std::vector<std::string> command) {
    environment["RECORDCTL_PASSWORD"] = password;
    command.insert(command.begin(), {"--user", user});
    return run(command);
  };
  EXPECT_EQ(as("ann", "hers", {"backup", path("b.db")}).status, 3) << "only the administrator has a right to all";
  EXPECT_FALSE(std::filesystem::exists(path("b.db")));
  EXPECT_EQ(as("admin", "secret", {"backup", path("b.db")}).out, "4 records are in the backup\n");
  as("admin", "secret", {"users", "remove", "ann"});
  as("admin", "secret", {"remove", "--all", "--yes"});
  EXPECT_EQ(run({"restore", path("b.db"), "--replace", "--yes"}).status, 3) << "nobody in particular may not";
  const Outcome restored = as("admin", "secret", {"restore", path("b.db")});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "4 records restored\n");
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(as("ann", "hers", {"count"}).out, "4\n");

  environment["RECORDCTL_STORE"] = "file:" + path("new.db");
  EXPECT_EQ(as("admin", "secret", {"restore", path("b.db"), "--dry-run"}).out, "4 records would be restored\n");
  EXPECT_FALSE(std::filesystem::exists(path("new.db")));
  EXPECT_EQ(as("admin", "secret", {"restore", path("b.db")}).out, "4 records restored\n");
  EXPECT_EQ(as("ann", "hers", {"count"}).out, "4\n");
  EXPECT_EQ(as("admin", "secret", {"restore", path("new.db")}).status, 2) << "the backup is the store itself";
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path(".")))
    left += entry.path().filename().string().rfind(".backup-", 0) == 0 ? 1 : 0;
  EXPECT_EQ(left, 0U);
}

TEST_F(Recordctl, AnExistingStoreWithUsersAloneIsNotEmpty) {
  importPlots();
  output({"backup", path("b.db")});
  environment["RECORDCTL_STORE"] = "file:" + path("new.db");
  environment["RECORDCTL_NEW_PASSWORD"] = "hers";
  output({"users", "add", "ann", "--role", "read:experiment", "--yes"});
  const Outcome refused = run({"restore", path("b.db")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the store holds 1 user; --replace"), std::string::npos) << refused.err;
  EXPECT_EQ(output({"restore", path("b.db"), "--replace", "--yes"}), "4 records restored\n");
}
