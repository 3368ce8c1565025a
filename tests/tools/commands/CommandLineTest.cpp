// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/commands/Recordctl.h"

// What the command line itself promises, before a store is asked.

namespace {

class RecordctlCommandLine : public Recordctl {
 protected:
  /// What is told of wrong use, without what every such line has.
  std::string complaint(const std::vector<std::string>& arguments) const {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const std::string begin = "recordctl: ";
    const std::string end = "; --help tells what there is\n";
    EXPECT_EQ(outcome.err.substr(0, begin.size()), begin);
    EXPECT_GE(outcome.err.size(), begin.size() + end.size()) << outcome.err;
    const std::size_t length = outcome.err.size() - std::min(outcome.err.size(), end.size());
    EXPECT_EQ(outcome.err.substr(length), end);
    return outcome.err.substr(begin.size(), length - begin.size());
  }
};

TEST_F(RecordctlCommandLine, WhatThereIsNotIsNamedWithoutItsValue) {
  EXPECT_EQ(complaint({"frobnicate"}), "there is no command frobnicate");
  EXPECT_EQ(complaint({"users", "frobnicate"}), "there is no command users frobnicate");
  EXPECT_EQ(complaint({"list", "--password=x"}), "there is no option --password (did you mean \"--password-file\"?)");
  EXPECT_EQ(complaint({"list", "-px"}), "there is no option -p");
  EXPECT_EQ(complaint({"list", "x"}), "more arguments than the command takes");
}

TEST_F(RecordctlCommandLine, ASecretInAnAddressIsNotRepeated) {
  for (const std::string store :
       {"u:SECRET@host", "u:SECRET@host:99999", "u:SECRET", "[u:SECRET@host", "mongodb:u:SECRET@host",
        "mongodb://u:SECRET@host/", "mongodb://u:SE/SECRET@host/", "mongodb://u:SECRET@host:99999/"}) {
    environment.clear();
    std::string told = run({"--store", store, "list"}).err + run({store, "list"}).err;
    environment["RECORDCTL_STORE"] = store + "?serverSelectionTimeoutMS=1";
    told += run({"copy", store, store}).err;
    EXPECT_NE(told, "");
    EXPECT_EQ(told.find("SECRET"), std::string::npos) << told;
  }
}

TEST_F(RecordctlCommandLine, WhatSteersATerminalIsShownEscaped) {
  const Outcome outcome = run({"list", "--user", "ann", "--password-file", "\x1b[31mabsent\x07"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "recordctl: \\x1B[31mabsent\\x07: no password can be read\n");
}

TEST_F(RecordctlCommandLine, APasswordThatGoesOverANetworkInTheClearIsWarnedOf) {
  const std::string password = file("ann", "kEstrel-1\n");
  const std::string address = "mongodb://no-such-host.invalid/?serverSelectionTimeoutMS=100";
  const std::string warning = "recordctl: warning: the connection is not encrypted";
  const auto told = [&](const std::string& store, const std::vector<std::string>& more) {
    std::vector<std::string> arguments{"--store", store};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run(arguments).err.substr(0, warning.size());
  };
  const std::vector<std::string> loggingIn{"list", "--user", "ann", "--password-file", password};
  EXPECT_EQ(told(address, loggingIn), warning);
  EXPECT_EQ(told(address, {"init", "--admin-password-file", password}), warning);
  EXPECT_NE(told(address + "&tls=true", loggingIn), warning);
  EXPECT_NE(told(address, {"list"}), warning);
}

TEST_F(RecordctlCommandLine, AMistypedWordIsToldWithTheNearestOne) {
  EXPECT_EQ(complaint({"lsit"}), "there is no command lsit (did you mean \"list\"?)");
  EXPECT_EQ(complaint({"users", "ad"}), "there is no command users ad (did you mean \"add\"?)");
  EXPECT_EQ(complaint({"list", "--limt", "3"}), "there is no option --limt (did you mean \"--limit\"?)");
  EXPECT_EQ(complaint({"list", "--stroe=x"}), "there is no option --stroe (did you mean \"--store\"?)");
}

TEST_F(RecordctlCommandLine, AStoreMayHaveAName) {
  std::filesystem::create_directories(path("config/recordctl"));
  const std::string names = file("config/recordctl/stores",
                                 "# ours\n\nlab\t" + ("file:" + path("store.db")) + "  \nhome file:~/of-home.db\n");
  environment["XDG_CONFIG_HOME"] = path("config");
  environment["HOME"] = path("");
  importPlots();
  EXPECT_EQ(output({"--store", "@lab", "count"}), "4\n");
  EXPECT_EQ(output({"copy", "@lab", "@home"}).empty(), false);
  EXPECT_TRUE(std::filesystem::exists(path("of-home.db")));
  environment["RECORDCTL_STORE"] = "@lab";
  EXPECT_EQ(output({"count", "--store", "@home"}), "4\n");
  EXPECT_EQ(run({"--store", "@lba", "count"}).err,
            "recordctl: --store: " + names + " has no store \"lba\" (did you mean \"lab\"?)\n");
  file("config/recordctl/stores", "lab mongodb://ann:SECRET@host/\n");
  const Outcome secret = run({"--store", "@lab", "count"});
  EXPECT_EQ(secret.status, 2);
  EXPECT_EQ(secret.err,
            "recordctl: " + names + ":1: a password does not belong there; give --user and --password-file\n");
  environment["XDG_CONFIG_HOME"] = path("nowhere");
  EXPECT_EQ(run({"--store", "@lab", "count"}).err,
            "recordctl: --store: \"@lab\" is a name, and there is no file of names " +
                path("nowhere/recordctl/stores") + "\n");
}

TEST_F(RecordctlCommandLine, TheManualHasEveryCommandAndOption) {
  const std::string manual = output({"manual"});
  EXPECT_EQ(manual.substr(0, 15), ".TH RECORDCTL 1");
  for (const char* part : {".SS \"import ", ".SS \"users add ", "\\fB\\-\\-where\\fR", "RECORDCTL_USER", "Exit status"})
    EXPECT_NE(manual.find(part), std::string::npos) << part;
  EXPECT_EQ(manual.find("PART"), std::string::npos) << "a command for programs";
}

TEST_F(RecordctlCommandLine, AShellCompletesNamesAndValuesOfTheStore) {
  importPlots();
  const auto completed = [&](const std::string& line, const std::string& part) {
    return output({"complete", "--", "recordctl --store file:" + path("store.db") + " " + line, part});
  };
  EXPECT_EQ(completed("facets s", "s"), "site\n");
  EXPECT_EQ(completed("list --where site=W", "W"), "Waseca\n");
  EXPECT_EQ(completed("list --where site=", "="), "Morris\nWaseca\n");
  EXPECT_EQ(completed("list --where \"site=W", "\"site=W"), "site=Waseca\n");
  EXPECT_EQ(run({"complete", "--", "recordctl --store file:absent.db facets s", "s"}).out, "");
  EXPECT_FALSE(std::filesystem::exists(path("absent.db")));
}

TEST_F(RecordctlCommandLine, HelpOnWhatThereIsNotIsWrongUse) {
  EXPECT_EQ(complaint({"help", "nosuch"}), "there is no command nosuch");
  EXPECT_EQ(complaint({"help", "lst"}), "there is no command lst (did you mean \"list\"?)");
  EXPECT_EQ(complaint({"help", "users", "ad"}), "there is no command users ad (did you mean \"add\"?)");
  EXPECT_EQ(complaint({"lst", "--help"}), "there is no command lst (did you mean \"list\"?)");
}

TEST_F(RecordctlCommandLine, WhatIsMissingIsNamed) {
  EXPECT_EQ(complaint({}), "needs a command");
  EXPECT_EQ(complaint({"users"}), "users needs a command");
  EXPECT_EQ(complaint({"settings", "set", "ann"}), "settings set needs more: TAG is required");
  EXPECT_EQ(complaint({"sources"}), "sources needs more: --host is required");
  EXPECT_EQ(complaint({"list", "--where"}), "--where: a value is missing");
}

TEST_F(RecordctlCommandLine, AValueThatIsWrongIsToldWithWhatWasExpected) {
  EXPECT_EQ(complaint({"list", "--kind", "thing"}), "--kind: expected experiment or scenario, found \"thing\"");
  for (const std::string value : {"x", "-1", "1.5", "0x10", "2147483648", ""})
    EXPECT_EQ(complaint({"list", "--limit", value}),
              "--limit: expected a whole number from 0 to 2147483647, found \"" + value + "\"");
}

TEST_F(RecordctlCommandLine, AnOptionOfOneValueStandsOnce) {
  EXPECT_EQ(complaint({"remove", "--where", "a=1", "--where", "b=1"}), "--where: stands more than once");
}

TEST_F(RecordctlCommandLine, AnEmptyValueIsNoValue) {
  const std::string data = file("a.jsonl", R"({"site": "x"})");
  EXPECT_EQ(complaint({"import", data, "--source-host", ""}), "--source-host: the value is empty");
  EXPECT_EQ(complaint({"import", data, "--source-host="}), "--source-host: the value is empty");
  EXPECT_EQ(complaint({"import", data, "--category=", "site"}), "--category: the value is empty");
  EXPECT_EQ(complaint({"remove", "--yes", ""}), "ID: the value is empty");
  EXPECT_EQ(complaint({"facets", ""}), "NAME: the value is empty");
  EXPECT_EQ(complaint({"settings", "set", "ann", "", "{}"}), "TAG: the value is empty");
}

TEST_F(RecordctlCommandLine, AnEmptyFilterMayStandBehindAnEqualsSign) {
  importPlots();
  EXPECT_EQ(countLines(output({"list", "--where=", "--json"})), 4U);
}

TEST_F(RecordctlCommandLine, GlobalOptionsStandAnywhere) {
  importPlots();
  const std::string names = output({"names", "--json"});
  EXPECT_EQ(output({"--json", "names"}), names);
  EXPECT_EQ(output({"names", "--json", "--store", "file:" + path("store.db")}), names);
  output({"settings", "set", "ann", "layout", "{}"});
  EXPECT_EQ(output({"settings", "--json", "get", "ann", "--store=file:" + path("store.db")}),
            "{\"tag\": \"layout\"}\n");
}

TEST_F(RecordctlCommandLine, AStoreThatIsAFileWithoutItsSchemeIsToldSo) {
  importPlots();
  const auto told = [this](const std::string& store) {
    const Outcome outcome = run({"list", "--store", store});
    EXPECT_EQ(outcome.status, 2) << store;
    return outcome.err;
  };
  EXPECT_EQ(told(path("store.db")), "recordctl: --store: \"" + path("store.db") +
                                        "\" is a file; a store in a file is given as file:" + path("store.db") + "\n");
  for (const char* store : {"nosuch.db", "./nosuch", "nosuch.sqlite", "data/nosuch"})
    EXPECT_EQ(told(store), "recordctl: --store: \"" + std::string(store) +
                               "\" looks like a file; a store in a file is given as file:" + store + "\n");
}

TEST_F(RecordctlCommandLine, WhatFollowsTwoDashesIsNoOption) {
  importPlots();
  EXPECT_EQ(run({"show", "--", "--json"}).err, "recordctl: no record has the id \"--json\"\n");
}

TEST_F(RecordctlCommandLine, HelpAndVersionAreResults) {
  EXPECT_NE(output({"--help"}).find("import-sumo"), std::string::npos);
  EXPECT_NE(output({"import", "--help"}).find("--all-or-nothing"), std::string::npos);
  EXPECT_EQ(output({"help"}), output({"--help"}));
  EXPECT_EQ(output({"help", "users", "add"}), output({"users", "add", "--help"}));
  EXPECT_EQ(output({"--version"}), "recordctl " RECORDCTL_VERSION "\n");
}

}  // namespace
