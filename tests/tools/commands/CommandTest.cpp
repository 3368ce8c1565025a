#include "tests/tools/commands/Recordctl.h"

TEST_F(Recordctl, CommandsThatOnlyReadNeverCreateAStore) {
  const std::vector<std::vector<std::string>> commands = {{"list"},
                                                          {"show", "x"},
                                                          {"names"},
                                                          {"facets", "site"},
                                                          {"sources", "--host", "h"},
                                                          {"export"},
                                                          {"export", "--format", "csv"},
                                                          {"remove", "--all", "--yes"},
                                                          {"users", "list"},
                                                          {"users", "show", "x"},
                                                          {"settings", "get", "x"},
                                                          {"explain", "--where", "a=1"},
                                                          {"check"},
                                                          {"compact"},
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
                                                          {"import"},
                                                          {"import", "nowhere.json"},
                                                          {"import-sumo", "nowhere"},
                                                          {"settings", "set", "a", "b", "no json"},
                                                          {"users", "add", "a", "--role", "owner:experiment"},
                                                          {"list", "--store", "mongodb://u:secret@localhost"},
                                                          {"list", "--store", "localhost:99999"},
                                                          {"list", "--user", "u"}};
  for (const auto& command : commands) {
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 2) << (command.empty() ? "" : command.front()) << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << outcome.err;
  }
}

TEST_F(Recordctl, AStoreOutOfReachIsStatus3) {
  environment["RECORDCTL_STORE"] = "127.0.0.1:1";
  const Outcome outcome = run({"list"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("127.0.0.1:1"), std::string::npos) << outcome.err;
}

TEST_F(Recordctl, HelpAndVersionAreResults) {
  EXPECT_NE(output({"--help"}).find("import-sumo"), std::string::npos);
  EXPECT_NE(output({"import", "--help"}).find("--all-or-nothing"), std::string::npos);
  EXPECT_EQ(countLines(output({"--version"})), 1U);
}

TEST_F(Recordctl, AFilterThatIsWrongIsShownWithAMark) {
  const Outcome outcome = run({"list", "--where", "site= and year=1932"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "recordctl: in the filter: expected a value, found \"and\" (a text of that kind stands in quotes)\n"
            "  site= and year=1932\n"
            "        ^\n");
}

TEST_F(Recordctl, AListIsATableInTheOrderOfTheRecords) {
  importPlots();
  EXPECT_EQ(withoutIds(output({"list", "--columns", "site,variety,yield,description:year"})),
            "site    variety  yield  year\n"
            "Waseca  Trebi     48.5  1931\n"
            "Waseca  No. 457     30  1932\n"
            "Morris  Trebi     29.9  1932\n"
            "Morris\n");
}

TEST_F(Recordctl, AListShowsTheConfiguredCategoriesFirst) {
  importPlots();
  output({"categories", "set", "variety,farm,site"});
  const std::string list = output({"list", "--limit", "1"});
  EXPECT_EQ(list.substr(0, list.find('\n')), "id                        variety  site    yield  year");
}

TEST_F(Recordctl, AListFitsTheWidthAndNeverWraps) {
  importPlots();
  environment["COLUMNS"] = "38";
  EXPECT_EQ(withoutIds(output({"list", "--limit", "2", "--skip", "1"})),
            "id                        site    \u2026\n"
            "ID  Waseca  \u2026\n"
            "ID  Morris  \u2026\n");
}

TEST_F(Recordctl, AListAsJsonHasFixedKeys) {
  importPlots();
  EXPECT_EQ(withoutIds(output({"list", "--json", "--where", "year=1932"})),
            "{\"id\": \"ID\", \"categories\": {\"site\": \"Waseca\", \"variety\": \"No. 457\"}, "
            "\"descriptions\": {\"yield\": 30.0, \"year\": 1932}}\n"
            "{\"id\": \"ID\", \"categories\": {\"site\": \"Morris\", \"variety\": \"Trebi\"}, "
            "\"descriptions\": {\"yield\": 29.9, \"year\": 1932}}\n");
}

TEST_F(Recordctl, WhatIsNotATerminalGetsNoColoursAndNoEllipsis) {
  output({"import", file("a.csv", "site\n" + std::string(300, 'x') + "\n"), "--category", "site"});
  const std::string list = output({"list"});
  EXPECT_EQ(list.find('\x1b'), std::string::npos);
  EXPECT_NE(list.find(std::string(300, 'x')), std::string::npos);
}

TEST_F(Recordctl, AnEmptyListSaysSoAside) {
  importPlots();
  const Outcome outcome = run({"list", "--where", "site=nowhere"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "recordctl: no records\n");
}

TEST_F(Recordctl, ARecordIsShownInFull) {
  importPlots();
  const std::string id = output({"list", "--json", "--skip", "3"}).substr(8, 24);
  EXPECT_EQ(withoutIds(output({"show", id})),
            "Record ID\n"
            "\n"
            "Categories\n"
            "name  value\n"
            "site  Morris\n"
            "\n"
            "User block\n"
            "\"note\": {\"by\": [\"x\", 1]}\n");
  EXPECT_EQ(withoutIds(output({"show", id, "--json"})),
            "{\"_id\": {\"$oid\": \"ID\"}, \"note\": {\"by\": [\"x\", 1]}, "
            "\"recordInfo\": {\"category\": [{\"name\": \"site\", \"value\": \"Morris\"}]}}\n");
}

TEST_F(Recordctl, ARecordThatIsNotThereIsAFailure) {
  importPlots();
  const Outcome outcome = run({"show", "nothing"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "recordctl: no record has the id \"nothing\"\n");
}

TEST_F(Recordctl, NamesAreTheConfiguredCategoriesAndTheDescriptionsInUse) {
  importPlots();
  EXPECT_EQ(output({"names", "--json"}),
            "{\"name\": \"site\", \"kind\": \"category\", \"type\": \"string\", \"count\": 4}\n"
            "{\"name\": \"variety\", \"kind\": \"category\", \"type\": \"string\", \"count\": 3}\n"
            "{\"name\": \"year\", \"kind\": \"description\", \"type\": \"int\", \"count\": 3}\n"
            "{\"name\": \"yield\", \"kind\": \"description\", \"type\": \"double\", \"count\": 3}\n");
}

TEST_F(Recordctl, CategoriesMayHoldCommasAndMayBeNone) {
  output({"categories", "set", "a\\,b,c"});
  EXPECT_EQ(output({"names", "--json"}),
            "{\"name\": \"a,b\", \"kind\": \"category\", \"type\": \"string\", \"count\": 0}\n"
            "{\"name\": \"c\", \"kind\": \"category\", \"type\": \"string\", \"count\": 0}\n");
  output({"categories", "set", ""});
  EXPECT_EQ(output({"names"}), "");
  EXPECT_EQ(run({"categories", "set", "a,,b"}).status, 2);
}

TEST_F(Recordctl, FacetsAreBarsWidestFirst) {
  importPlots();
  EXPECT_EQ(output({"facets", "Variety"}),
            "value    count\n"
            "Trebi        2  ########################################\n"
            "No. 457      1  ####################\n");
  EXPECT_EQ(output({"facets", "variety", "--json", "--where", "site=Morris"}),
            "{\"value\": \"Trebi\", \"count\": 1}\n");
  EXPECT_EQ(output({"facets", "varie.y"}), "");
  EXPECT_EQ(output({"facets", "varie.y", "--where", "has site"}), "");
}

TEST_F(Recordctl, SourcesAreTheExperimentsOnAHost) {
  output({"import", file("a.jsonl", "{}\n{}\n"), "--source-host", "station7"});
  importPlots();
  EXPECT_EQ(countLines(output({"sources", "--host", "station7", "--json"})), 2U);
  EXPECT_EQ(withoutIds(output({"sources", "--host", "station7", "--json"})).substr(0, 64),
            "{\"id\": \"ID\", \"type\": \"dataserver\", \"host\": \"station7\", \"section\"");
  EXPECT_EQ(output({"sources", "--host", "station8"}), "");
}

TEST_F(Recordctl, CsvHasTheIdTheCategoriesAndTheDescriptions) {
  output({"import", file("a.jsonl", "{\"a\": \"x,\\\"y\\\"\", \"n\": 1.5, \"rest\": 1}\n{\"t\": \"2020-01-31\"}\n"),
          "--category", "a", "--description", "n:double,t:time"});
  EXPECT_EQ(withoutIds(output({"export", "--format", "csv"})),
            "id,a,n,t\r\nID,\"x,\"\"y\"\"\",1.5,\r\nID,,,2020-01-31T00:00:00Z\r\n");
}

TEST_F(Recordctl, RemovingNeedsToBeToldWhat) {
  importPlots();
  for (const auto& command :
       std::vector<std::vector<std::string>>{{"remove"},
                                             {"remove", "--yes"},
                                             {"remove", "--yes", "--where", ""},
                                             {"remove", "--yes", "--where", "  "},
                                             {"remove", "--all", "--where", "site=Waseca", "--yes"},
                                             {"remove", "x", "--all", "--yes"}}) {
    EXPECT_EQ(run(command).status, 2);
  }
  EXPECT_EQ(run({"remove", "--all"}).status, 2) << "nobody can be asked";
  EXPECT_EQ(countRecords(), 4);
}

TEST_F(Recordctl, ADryRunOfRemovingOnlyCounts) {
  importPlots();
  EXPECT_EQ(output({"remove", "--where", "site=Waseca", "--dry-run"}), "2 records would be removed\n");
  EXPECT_EQ(output({"remove", "--all", "--dry-run", "--json"}), "{\"removed\": 0}\n");
  EXPECT_EQ(countRecords(), 4);
}

TEST_F(Recordctl, RecordsAreRemovedByFilterByIdOrAll) {
  importPlots();
  EXPECT_EQ(output({"remove", "--where", "site=Waseca", "--yes"}), "2 records removed\n");
  const std::string id = output({"list", "--json"}).substr(8, 24);
  const Outcome outcome = run({"remove", id, "nothing", "--yes"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "1 record removed\n");
  EXPECT_EQ(outcome.err, "recordctl: 1 of the ids is not there\n");
  EXPECT_EQ(output({"remove", "--all", "--yes", "--json"}), "{\"removed\": 1}\n");
}

TEST_F(Recordctl, ExplainTellsThePlan) {
  importPlots();
  const std::string plan = output({"explain", "--where", "category:site=Waseca", "--json"});
  EXPECT_EQ(plan.substr(0, 10), "{\"index\": ");
  EXPECT_NE(plan.find("\"returned\": 2}"), std::string::npos) << plan;
}

TEST_F(Recordctl, SettingUpMayBeRepeated) {
  const std::string first = output({"init"});
  EXPECT_NE(first.find("done: "), std::string::npos);
  EXPECT_EQ(output({"init"}).find("done: "), std::string::npos);
  EXPECT_NE(output({"init", "--dry-run"}).find("already there: "), std::string::npos);
}

TEST_F(Recordctl, UsersHaveRolesAndNobodySeesTheirPasswords) {
  output({"init"});
  environment["RECORDCTL_NEW_PASSWORD"] = "canary-7f3a";
  std::string all;
  const auto collect = [&](const std::vector<std::string>& arguments) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << arguments[1] << ": " << outcome.err;
    all += outcome.out + outcome.err;
    return outcome.out;
  };
  collect({"users", "add", "ann", "--role", "read:experiment,readWrite:base", "--data", "{\"desk\": 7}"});
  EXPECT_EQ(collect({"users", "list", "--json"}),
            "{\"name\": \"ann\", \"roles\": [{\"role\": \"read\", \"db\": \"experiment\"}, "
            "{\"role\": \"readWrite\", \"db\": \"base\"}]}\n");
  collect({"users", "update", "ann", "--role", "read:base"});
  EXPECT_EQ(collect({"users", "show", "ann"}), "name  roles      data\nann   read:base  {\"desk\": 7}\n");
  collect({"users", "passwd", "ann"});
  collect({"users", "remove", "ann"});
  EXPECT_EQ(collect({"users", "list"}), "");
  EXPECT_EQ(all.find("canary"), std::string::npos) << all;
  EXPECT_EQ(run({"users", "show", "ann"}).status, 1);
  EXPECT_EQ(run({"users", "remove", "ann"}).status, 2);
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

TEST_F(Recordctl, SettingsAreKeptByUserAndTag) {
  output({"settings", "set", "ann", "layout", "{\"columns\": [1, 2]}"});
  output({"settings", "set", "ann", "colours"}, "{\"dark\": true}");
  EXPECT_EQ(output({"settings", "get", "ann", "layout"}), "{\"columns\": [1, 2]}\n");
  EXPECT_EQ(output({"settings", "get", "ann"}), "layout\ncolours\n");
  output({"settings", "remove", "ann", "layout"});
  EXPECT_EQ(run({"settings", "get", "ann", "layout"}).status, 1);
  EXPECT_EQ(run({"settings", "remove", "ann"}).status, 2);
  output({"settings", "remove", "ann", "--all"});
  EXPECT_EQ(run({"settings", "get", "ann"}).status, 1);
}

TEST_F(Recordctl, AStoreIsCheckedAndCompacted) {
  importPlots();
  const std::string report = output({"check", "--json"});
  EXPECT_EQ(report.substr(0, 12), "{\"records\": ");
  EXPECT_NE(report.find("\"problems\": 0}"), std::string::npos) << report;
  EXPECT_EQ(run({"compact"}).status, 0);
  EXPECT_EQ(countRecords(), 4);
}

TEST_F(Recordctl, ACopyKeepsIdsAndMayBeRepeated) {
  importPlots();
  output({"settings", "set", "ann", "layout", "{\"a\": 1}"});
  const std::string exported = output({"export"});
  const std::string from = "file:" + path("store.db");
  const std::string to = "file:" + path("copy.db");
  EXPECT_EQ(output({"copy", from, to, "--json"}), "{\"records\": 6, \"problems\": 0}\n");
  EXPECT_EQ(output({"copy", from, to}), "0 documents copied, 6 were there already, 0 differ\n");
  environment["RECORDCTL_STORE"] = to;
  EXPECT_EQ(output({"export"}), exported);
  EXPECT_EQ(output({"settings", "get", "ann", "layout"}), "{\"a\": 1}\n");
}

TEST_F(Recordctl, ACopyTellsWhatDiffersAndLeavesIt) {
  importPlots();
  const std::string from = "file:" + path("store.db");
  const std::string to = "file:" + path("copy.db");
  output({"copy", from, to});
  output({"settings", "set", "ann", "layout", "{\"a\": 1}"});
  environment["RECORDCTL_STORE"] = to;
  output({"categories", "set", "other"});
  output({"settings", "set", "ann", "layout", "{\"a\": 2}"});
  const Outcome outcome = run({"copy", from, to});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "0 documents copied, 4 were there already, 2 differ\n");
  EXPECT_EQ(outcome.err,
            "experiment/configuration: differs, and stays as it is\n"
            "databaseManager/customization {\"user\": \"ann\", \"tag\": \"layout\"}: differs, and stays as it is\n");
  EXPECT_EQ(output({"settings", "get", "ann", "layout"}), "{\"a\": 2}\n");
}

TEST_F(Recordctl, ScenariosAreRecordsOfTheirOwn) {
  output({"import", file("a.jsonl", "{\"name\": \"x\"}"), "--kind", "scenario", "--category", "name"});
  EXPECT_EQ(countRecords(), 0);
  EXPECT_EQ(countLines(output({"list", "--kind", "scenario", "--json"})), 1U);
  EXPECT_EQ(output({"facets", "name", "--kind", "scenario", "--json"}), "{\"value\": \"x\", \"count\": 1}\n");
  EXPECT_EQ(output({"remove", "--all", "--yes", "--kind", "scenario"}), "1 record removed\n");
}
