// `tessel source add` and `tessel refresh` against real servers on 127.0.0.1: Radicale (a
// CalDAV/CardDAV server, filled with HTTP PUT and DELETE as any client fills it) and a plain
// HTTP server of files that the test controls (collection_server.py), each with its own
// temporary storage and a free port. Skipped where radicale or python3 is not installed
// (scripts/setup --tests installs them), and the secret service's case where GNOME Keyring,
// secret-tool or dbus-run-session is missing or cannot start.

#include <chrono>
#include <optional>
#include <thread>

#include "support/radicale_server.h"
#include "support/scoped_environment.h"
#include "tools/tessel/tessel_command_fixture.h"

namespace {

using namespace tessel::testing;
using zt::test_support::cardText;
using zt::test_support::contains;
using zt::test_support::eventText;
using zt::test_support::splitLines;

constexpr const char* kPython = "/usr/bin/python3";

// GNOME Keyring on a session bus of its own (dbus-run-session, which ends the bus and the
// keyring with it once its shell sees the stop file), with its keyrings under `home`, and
// unlocked with a password of the test's as a desktop login unlocks it. Sets
// DBUS_SESSION_BUS_ADDRESS, HOME and the XDG folders for the programs the test runs.
class KeyringSession {
 public:
  KeyringSession(const fs::path& home, zt::test_support::ScopedEnvironment& environment)
      : stop_(home / "stop") {
    for (const char* program :
         {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
      if (!fs::exists(program)) return;
    const fs::path runtime = home / "runtime", address = home / "bus-address";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    environment.set("HOME", home.string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    environment.unset("DISPLAY");
    bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                                          "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > " +
                                              address.string() + ".new && mv " + address.string() +
                                              ".new " + address.string() + "; while [ ! -e " +
                                              stop_.string() + " ]; do sleep 0.1; done"});
    for (int tries = 0; tries < 200 && !fs::exists(address); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(address)) return;
    environment.set("DBUS_SESSION_BUS_ADDRESS", readFile(address));
    zt::test_support::ProcessOptions unlock;
    unlock.input = "keyring-login";
    running_ = zt::test_support::runProcess(
                   {"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets"}, unlock)
                   .status == 0;
  }
  ~KeyringSession() {
    if (!bus_) return;
    writeFile(stop_, "");
    bus_->wait();
  }

  bool running() const { return running_; }

 private:
  fs::path stop_;
  std::optional<zt::test_support::BackgroundProcess> bus_;
  bool running_ = false;
};

class SourceRefresh : public TesselCommandTest {
 protected:
  void SetUp() override {
    TesselCommandTest::SetUp();
    if (!zt::test_support::RadicaleServer::installed())
      GTEST_SKIP() << "radicale (or python3) is not installed";
    environment_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    ASSERT_EQ(tessel({"init"}).status, 0);
    writeCredentials("alice:secret");
  }

  void writeCredentials(const std::string& line) {
    writeFile(credentials_, line + "\n");
    fs::permissions(credentials_, fs::perms::owner_read | fs::perms::owner_write);
  }

  std::size_t count(std::string_view entity) {
    const Outcome run = tessel({"records", "list", "--entity", std::string(entity)});
    EXPECT_EQ(run.status, 0) << run.err;
    return splitLines(run.out).size();
  }

  zt::test_support::ScopedEnvironment environment_;
  fs::path credentials_ = dir_ / "credentials";
};

TEST_F(SourceRefresh, RadicaleCollectionsComeInLeaveTheStoreAndSurviveAWrongPassword) {
  writeFile(dir_ / "users", "alice:secret\n");
  const zt::test_support::RadicaleServer radicale(dir_.path(), dir_ / "users");
  ASSERT_TRUE(radicale.listening());
  const std::string base = radicale.home();
  ASSERT_EQ(radicale.makeCalendar("work"), "201");
  ASSERT_EQ(radicale.makeAddressBook("people"), "201");
  for (const char* uid : {"e1", "e2"})
    ASSERT_EQ(radicale.request("PUT", std::string("work/") + uid + ".ics", eventText(uid, uid)),
              "201");
  for (const char* uid : {"c1", "c2"})
    ASSERT_EQ(radicale.request("PUT", std::string("people/") + uid + ".vcf", cardText(uid, uid),
                               "text/vcard"),
              "201");

  // A credentials file that others can read is refused before anything is downloaded.
  fs::permissions(credentials_, fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::add);
  Outcome run = tessel({"source", "add", base + "work/", "--credentials", credentials_.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_CONTAINS(run.err, "chmod 600");
  writeCredentials("alice:secret");
  // What each collection holds is read from it.
  for (const char* collection : {"work/", "people/"}) {
    run = tessel({"source", "add", base + collection, "--credentials", credentials_.string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  run = tessel({"source", "list"});
  EXPECT_CONTAINS(run.out, "1\tcalendar\t" + base + "work/");
  EXPECT_CONTAINS(run.out, "2\taddress book\t" + base + "people/");

  // A card imported by hand is not the source's, and stays whatever the source loses.
  writeFile(dir_ / "hand.vcf", cardText("h1", "Hand"));
  ASSERT_EQ(tessel({"import", "vcard", (dir_ / "hand.vcf").string()}).status, 0);
  run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_CONTAINS(run.out, "\"work\": 2 events, 0 tasks");
  EXPECT_CONTAINS(run.out, "2 contacts, 0 groups");
  EXPECT_EQ(count("tessel.calendars.Event"), 2u);
  EXPECT_EQ(count("tessel.contacts.Contact"), 3u);

  // What left the server leaves the store.
  ASSERT_EQ(radicale.request("DELETE", "work/e2.ics"), "200");
  ASSERT_EQ(radicale.request("DELETE", "people/c2.vcf"), "200");
  run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count("tessel.calendars.Event"), 1u);
  EXPECT_EQ(count("tessel.contacts.Contact"), 2u);

  // A wrong password fails both sources, says why without the password, and keeps the data.
  writeCredentials("alice:not-the-secret");
  run = tessel({"refresh"});
  EXPECT_EQ(run.status, 1);
  EXPECT_CONTAINS(run.err, "refused the user name or password (HTTP 401)");
  EXPECT_CONTAINS(run.err, "the store keeps what it had from it");
  EXPECT_FALSE(contains(run.err + run.out, "not-the-secret"));
  EXPECT_EQ(count("tessel.calendars.Event"), 1u);
  EXPECT_EQ(count("tessel.contacts.Contact"), 2u);

  // An emptied collection is exported as nothing at all (an address book) or as a calendar of
  // no events, and empties the store of what it brought.
  writeCredentials("alice:secret");
  ASSERT_EQ(radicale.request("DELETE", "work/e1.ics"), "200");
  ASSERT_EQ(radicale.request("DELETE", "people/c1.vcf"), "200");
  run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count("tessel.calendars.Event"), 0u);
  EXPECT_EQ(count("tessel.contacts.Contact"), 1u);
}

TEST_F(SourceRefresh, PasswordFromTheSecretServiceAndWhatToDoWhenItCannotAnswer) {
  const std::string password = "kr-7f3e-pass";
  writeFile(dir_ / "users", "alice:" + password + "\n");
  const zt::test_support::RadicaleServer radicale(dir_.path(), dir_ / "users");
  ASSERT_TRUE(radicale.listening());
  ASSERT_EQ(radicale.makeCalendar("work"), "201");
  ASSERT_EQ(radicale.request("PUT", "work/e1.ics", eventText("e1", "Standup")), "201");
  const std::string address = radicale.home() + "work/";
  const KeyringSession keyring(dir_ / "home", environment_);
  if (!keyring.running()) GTEST_SKIP() << "GNOME Keyring cannot start here";

  // Without the password in the keyring the source is not added, and the message says how to
  // store it; what it says, run as it is, stores it.
  Outcome run = tessel({"source", "add", address, "--user", "alice", "--secret-service"});
  EXPECT_EQ(run.status, 1);
  const std::size_t hint = run.err.find("secret-tool store --label=");
  ASSERT_NE(hint, std::string::npos) << run.err;
  const std::string store = run.err.substr(hint, run.err.rfind(')') - hint);
  EXPECT_CONTAINS(store, "xdg:schema org.zeto.tessel.Source user alice server 127.0.0.1:");
  zt::test_support::ProcessOptions typed;
  typed.input = password;
  ASSERT_EQ(zt::test_support::runProcess({"/bin/sh", "-c", store}, typed).status, 0);

  run = tessel({"source", "add", address, "--user", "alice", "--secret-service"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = tessel({"source", "list"});
  EXPECT_CONTAINS(run.out, "credentials: secret service, user alice at 127.0.0.1:");
  run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_CONTAINS(run.out, "\"work\": 1 event, 0 tasks");
  EXPECT_FALSE(contains(readFile(dir_ / "config" / "tessel" / "sources.json"), password));

  // No session bus (a unit without the user's bus) and a locked keyring: the refresh fails,
  // says what to do, and the store keeps the event.
  ASSERT_EQ(radicale.request("DELETE", "work/e1.ics"), "200");
  std::string said;
  {
    zt::test_support::ScopedEnvironment noBus;
    noBus.unset("DBUS_SESSION_BUS_ADDRESS");
    run = tessel({"refresh"});
    EXPECT_EQ(run.status, 1);
    EXPECT_CONTAINS(run.err, "run tessel in your desktop session");
    said += run.out + run.err;
  }
  ASSERT_EQ(
      zt::test_support::runProcess(
          {"/usr/bin/dbus-send", "--session", "--dest=org.freedesktop.secrets",
           "--type=method_call", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
           "array:objpath:/org/freedesktop/secrets/collection/login"})
          .status,
      0);
  run = tessel({"refresh"});
  EXPECT_EQ(run.status, 1);
  EXPECT_CONTAINS(run.err, "has no unlocked password of alice at 127.0.0.1:");
  EXPECT_CONTAINS(run.err, "the store keeps what it had from it");
  EXPECT_FALSE(contains(said + run.out + run.err, password));
  EXPECT_EQ(count("tessel.calendars.Event"), 1u);
}

TEST_F(SourceRefresh, PlainServerAnswersUnchangedAndABrokenDownloadKeepsTheStore) {
  const fs::path root = dir_ / "www";
  fs::create_directories(root);
  writeFile(root / "home.ics", eventText("h1", "Dentist"));
  const fs::path portFile = dir_ / "port";
  const fs::path requests = dir_ / "requests";
  zt::test_support::BackgroundProcess server(
      {kPython, (fs::path(ZT_TEST_DATA_DIR) / "collection_server.py").string(), root.string(),
       portFile.string(), requests.string()});
  for (int tries = 0; tries < 200 && !fs::exists(portFile); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string address = "http://127.0.0.1:" + readFile(portFile) + "/home.ics";

  ASSERT_EQ(tessel({"source", "add", address, "--calendar"}).status, 0);
  Outcome run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_CONTAINS(run.out, "\"home\": 1 event, 0 tasks");

  // The second refresh asks only for a changed collection, and the server has none.
  run = tessel({"refresh"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_CONTAINS(run.out, address + ": not changed since the last refresh");
  const std::vector<std::string> log = splitLines(readFile(requests));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_CONTAINS(log[0], R"("status": 200, "if-none-match": null)");
  EXPECT_CONTAINS(log[1], R"("status": 304, "if-none-match": "\")");

  // A changed collection that cannot be read keeps what the store had.
  const std::tuple<std::string, std::string, std::string> broken[] = {
      {"cut", eventText("h2", "Gone"), "the download stopped before its end"},
      {"login", eventText("h2", "Gone"), "the server sent a web page, not a calendar"},
      {"", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n", "home.ics: line 2: "},
  };
  for (const auto& [mode, text, message] : broken) {
    SCOPED_TRACE(message);
    writeFile(root / "home.ics", text);
    writeFile(root / "home.ics.mode", mode);
    run = tessel({"refresh"});
    EXPECT_EQ(run.status, 1);
    EXPECT_CONTAINS(run.err, message);
    const std::string events =
        tessel({"records", "list", "--entity", "tessel.calendars.Event"}).out;
    EXPECT_CONTAINS(events, "Dentist");
    EXPECT_EQ(splitLines(events).size(), 1u);
  }

  // A lenient source is read as `tessel import` reads: a fault costs what it is in.
  std::string lunch = eventText("l1", "Lunch");
  lunch.insert(lunch.find("SUMMARY"), "RRULE:FREQ=NEVER\r\n");
  writeFile(dir_ / "lunch.ics", lunch);
  ASSERT_EQ(tessel({"source", "add", (dir_ / "lunch.ics").string(), "--lenient"}).status, 0);
  run = tessel({"refresh"});
  EXPECT_CONTAINS(run.err, "tessel: source 2: warning: ");
  EXPECT_CONTAINS(run.err, "dropped the RRULE of the event \"Lunch\"");
  EXPECT_CONTAINS(tessel({"records", "list", "--entity", "tessel.calendars.Event"}).out, "Lunch");
}

// A list edited by hand is read as untrusted: an id is never a path out of the state folder,
// and a password written into an address is refused before any message could show it.
TEST_F(SourceRefresh, AHandEditedListThatWouldEscapeOrShowAPasswordIsRefused) {
  const std::pair<std::string, std::string> lists[] = {
      {R"({"id": "../../escape", "location": "/tmp/a.ics", "collection": "calendar"})",
       "is not a number"},
      {R"({"id": "1", "location": "https://u:hunter2@example.org/c.ics", "collection": "calendar"})",
       "carries a user name"},
  };
  fs::create_directories(dir_ / "config" / "tessel");
  for (const auto& [entry, says] : lists) {
    writeFile(dir_ / "config" / "tessel" / "sources.json", R"({"sources": [)" + entry + "]}");
    const Outcome run = tessel({"refresh"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(contains(run.err, says)) << run.err;
    EXPECT_FALSE(contains(run.out + run.err, "hunter2"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "escape.json"));
}

}  // namespace
