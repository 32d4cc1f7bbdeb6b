/*
 * Runs the update check and the installer download against a local HTTPS server and compares the
 * JSON replies, the started programs and the temporary folder with what is expected. The shared
 * fixture trusts the server's CA, configures a manifest address on that server and sets the test
 * signer's key, so a test changes just the part it is about. What the server is to answer has to
 * be set before check or install is called, because both hand back the finished reply. Two
 * parameterized suites cover manifest contents and refused signatures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_platform.h"
#include "temp_dir.h"
#include "test_signing.h"
#include "test_tls_server.h"
#include "velmora/core/services.h"
#include "velmora/core/update.h"

namespace velmora {
namespace {

using bridge::Json;
namespace fs = std::filesystem;

class UpdateOverHttps : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TempDir temp;  // the platform's temporary folder
  // Has to stay below dir: members are built in declaration order and the server is given dir's
  // path. They are destroyed in reverse, so the server goes while its folder still exists.
  testing::TlsServer server{dir.path()};
  testing::FakeHost host;
  testing::TestSigner signer;
  update::Options options;

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    options.ca_file = server.ca_file().string();
    host.platform.temp = temp.path();
    host.config.update_manifest_url = server.url("/downloads/ostra/latest.json");
    host.config.update_signer = signer.public_hex();
  }

  Json check(const Json& args) { return update::check_update(host.ctx, args, options); }
  Json install(const Json& args) { return update::install_update(host.ctx, args, options); }

  void publish(const std::string& path, const std::string& installer, const std::string& sig) {
    server.set(path, {200, installer, {}});
    server.set(path + ".sig", {200, sig, {}});
  }
  // Counts direct entries, so a folder left behind shows as 1 however many files it holds.
  std::size_t entries_in_temp() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), {}));
  }
};

// The whole reply to a failed check. It has no currentVersion, notes or url, and since replies are
// compared as complete objects, sending one of those would fail the test.
Json failure(const std::string& error) {
  return {{"error", error}, {"hasUpdate", false}, {"version", nullptr}};
}

struct ManifestCase {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  int status;
  const char* body;
  Json expected;
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class ManifestCheck : public UpdateOverHttps, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestCheck, RepliesFromTheManifest) {
  server.set("/m.json", {GetParam().status, GetParam().body, {}});
  EXPECT_EQ(check(Json::array({server.url("/m.json")})), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestCheck,
    ::testing::Values(
        ManifestCase{"Newer",
                     200,
                     R"({"version":"0.2.0","url":"https://h/v.run","notes":"Yenilikler","x":1})",
                     {{"currentVersion", "0.1.8"},
                      {"hasUpdate", true},
                      {"notes", "Yenilikler"},
                      {"url", "https://h/v.run"},
                      {"version", "0.2.0"}}},
        ManifestCase{"Equal",
                     200,
                     R"({"version":"0.1.8"})",
                     {{"currentVersion", "0.1.8"},
                      {"hasUpdate", false},
                      {"notes", nullptr},
                      {"url", nullptr},
                      {"version", "0.1.8"}}},
        ManifestCase{"MembersOfAnyType",
                     200,
                     R"({"version":"v0.1.8.1","url":5,"notes":[1]})",
                     {{"currentVersion", "0.1.8"},
                      {"hasUpdate", true},
                      {"notes", {1}},
                      {"url", 5},
                      {"version", "v0.1.8.1"}}},
        ManifestCase{"ServerError", 500, "oops",
                     failure("manifest http 500 Internal Server Error")},
        ManifestCase{"NotFound", 404, "", failure("manifest http 404 Not Found")},
        ManifestCase{"UnknownStatus", 599, "", failure("manifest http 599 <unknown status code>")},
        ManifestCase{"NumberVersion", 200, R"({"version":109})",
                     failure("manifest missing version")},
        ManifestCase{"NoVersion", 200, R"({"url":"https://h/v.run"})",
                     failure("manifest missing version")},
        ManifestCase{"NotAnObject", 200, R"(["0.2.0"])", failure("manifest missing version")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateOverHttps, ManifestThatIsNotJsonGivesTheParserText) {
  server.set("/m.json", {200, "<html>", {}});
  const Json reply = check(Json::array({server.url("/m.json")}));
  EXPECT_EQ(reply["hasUpdate"], false);
  EXPECT_EQ(reply["version"], nullptr);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("[json.exception.parse_error"))
      << reply.dump();
}

TEST_F(UpdateOverHttps, WithoutATextArgumentTheConfiguredManifestIsUsed) {
  server.set("/downloads/ostra/latest.json", {200, R"({"version":"1"})", {}});
  // An empty list and a list that starts with a number both fall back to the configured manifest.
  // Version 1 beats 0.1.8 at the first part.
  for (const Json& args : {Json::array(), Json::array({42})}) {
    EXPECT_EQ(check(args)["hasUpdate"], true) << args.dump();
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateOverHttps, TransportFailuresAreErrorsNotRejections) {
  options.ca_file.clear();  // the test CA is not trusted by the system
  server.set("/m.json", {200, R"({"version":"1"})", {}});
  Json reply = check(Json::array({server.url("/m.json")}));
  EXPECT_EQ(reply["hasUpdate"], false);
  EXPECT_FALSE(reply["error"].get<std::string>().empty());

  // Set as the configured manifest and not passed as an argument, so the origin rule cannot be the
  // cause. The last comparison makes sure that the error comes from the failed connection.
  host.config.update_manifest_url = "http://127.0.0.1:1/m.json";  // nothing listens there
  reply = check(Json::array());
  EXPECT_EQ(reply["version"], nullptr);
  EXPECT_FALSE(reply["error"].get<std::string>().empty());
  EXPECT_NE(reply["error"], "manifest url is not allowed");
}

// A page may name the manifest, but the host fetches nothing outside the configured
// manifest's origin.
TEST_F(UpdateOverHttps, OnlyTheConfiguredManifestOriginIsFetched) {
  server.set("/other/m.json", {200, R"({"version":"1"})", {}});
  EXPECT_EQ(check(Json::array({server.url("/other/m.json")}))["hasUpdate"], true);
  const std::string origin = server.url("");
  const std::string port = origin.substr(origin.rfind(':') + 1);
  // These differ from the configured origin in scheme, host or port. In the one with @,
  // evil.example is merely the user name and the host is 127.0.0.2. The empty string is still
  // text, so it is refused and does not fall back to the configured manifest.
  for (const std::string& url :
       {std::string("https://evil.example/m.json"), "https://127.0.0.2:" + port + "/other/m.json",
        "http://127.0.0.1:" + port + "/other/m.json",
        std::string("https://127.0.0.1:1/other/m.json"),
        "https://evil.example@127.0.0.2:" + port + "/other/m.json",
        std::string("file:///etc/passwd"), std::string(""),
        std::string("http://169.254.169.254/latest/meta-data/")}) {
    EXPECT_EQ(check(Json::array({url})), failure("manifest url is not allowed")) << url;
  }
  // Only the accepted request reached the server, so the refused addresses that use its port were
  // turned down before a request was made.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/other/m.json"});
}

TEST_F(UpdateOverHttps, InstallRefusesWithoutAUsableUrl) {
  const Json missing = {{"reason", "missing-url"}, {"success", false}};
  EXPECT_EQ(install(Json::array()), missing);
  EXPECT_EQ(install(Json::array({7})), missing);
  EXPECT_EQ(install(Json::array({nullptr})), missing);
  EXPECT_EQ(install(Json::array({"http://127.0.0.1/v.run"})),
            Json({{"reason", "installer url must use https"}, {"success", false}}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(host.platform.started.empty());
}

TEST_F(UpdateOverHttps, InstallReportsHttpStatus) {
  EXPECT_EQ(install(Json::array({server.url("/missing.run")})),
            Json({{"reason", "installer http 404 Not Found"}, {"success", false}}));
  EXPECT_TRUE(host.platform.started.empty());
  EXPECT_EQ(entries_in_temp(), 0u);
}

struct RefusedCase {
  const char* name;
  const char* signer;  // nullptr: the test signer; "other": another key
  bool publish_signature;
  bool corrupt_signature;
  const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedInstaller : public UpdateOverHttps,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstaller, NothingIsWrittenOrStarted) {
  const auto& c = GetParam();
  // Text other than "other" is used as the key itself: "" configures no signer and "xyz" is a
  // malformed key. A TestSigner made on the spot has a different key from the fixture's.
  if (c.signer != nullptr) {
    host.config.update_signer =
        std::string(c.signer) == "other" ? testing::TestSigner().public_hex() : c.signer;
  }
  const std::string installer = "#!/bin/sh\necho install\n";
  std::string sig = signer.sign(installer);
  // Flips one bit and keeps the length, so the refusal comes from the signature check and not from
  // the check for 64 bytes.
  if (c.corrupt_signature) sig[10] ^= 0x40;
  server.set("/v.run", {200, installer, {}});
  if (c.publish_signature) server.set("/v.run.sig", {200, sig, {}});

  EXPECT_EQ(install(Json::array({server.url("/v.run")})),
            Json({{"reason", std::string("installer signature check failed: ") + c.reason},
                  {"success", false}}));
  EXPECT_TRUE(host.platform.started.empty());
  EXPECT_EQ(entries_in_temp(), 0u);
  EXPECT_EQ(host.platform.wait_for_exit(std::chrono::seconds(0)), std::nullopt);
}

// NoSigner and BrokenSigner are served a good signature, which leaves the configured key as the
// one possible reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Signatures, RefusedInstaller,
    ::testing::Values(RefusedCase{"BadSignature", nullptr, true, true,
                                  "signature does not match the update signer"},
                      RefusedCase{"MissingSignature", nullptr, false, false,
                                  "signature http 404 Not Found"},
                      RefusedCase{"NoSigner", "", true, false, "no update signer configured"},
                      RefusedCase{"OtherSigner", "other", true, false,
                                  "signature does not match the update signer"},
                      RefusedCase{"BrokenSigner", "xyz", true, false,
                                  "update signer is not an Ed25519 public key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateOverHttps, SignedInstallerIsWrittenPrivatelyStartedAndTheHostExits) {
  // The length is given because of the zero byte inside: 10 bytes up to the newline, \x00, \xff
  // and 8 for " payload" make 20, and the 21st is the literal's own terminator. The file must come
  // out with the same bytes.
  const std::string installer = std::string("#!/bin/sh\n\x00\xff payload", 21);
  publish("/dl/velmora-setup.run", installer, signer.sign(installer));

  EXPECT_EQ(install(Json::array({server.url("/dl/velmora-setup.run")})), Json({{"success", true}}));

  ASSERT_EQ(host.platform.started.size(), 1u);
  const auto& [program, args] = host.platform.started[0];
  EXPECT_EQ(program, "/bin/sh");
  ASSERT_EQ(args.size(), 1u);
  const fs::path script = args[0];
  const fs::path folder = script.parent_path();
  EXPECT_EQ(folder.parent_path(), temp.path());
  EXPECT_EQ(script.filename(), "velmora-update-4242.sh");

  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask leaves the permission bits, and 0700 keeps other users from entering the folder or
  // swapping the files in it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const fs::path written = folder / "velmora-update-4242.run";
  EXPECT_EQ(testing::read_file(written), installer);
  EXPECT_EQ(testing::read_file(script), update::installer_script(written));

  // The exit is left to the shell with its delay; nothing here waits for it.
  EXPECT_EQ(host.platform.wait_for_exit(std::chrono::seconds(0)), std::optional(0));
  EXPECT_EQ(host.platform.exit_delay_, std::chrono::milliseconds(500));
}

// The install's time limit covers the installer and its signature together.
TEST_F(UpdateOverHttps, OneTimeLimitForInstallerAndSignature) {
  const std::string installer = "#!/bin/sh\n";
  // Each answer takes 1000 ms and would fit the limit alone, but the two together need 2000 ms.
  // With a separate limit for each request the install would succeed here.
  options.install_timeout = std::chrono::milliseconds(1500);
  server.set("/v.run", {200, installer, std::chrono::milliseconds(1000)});
  server.set("/v.run.sig", {200, signer.sign(installer), std::chrono::milliseconds(1000)});
  const Json reply = install(Json::array({server.url("/v.run")}));
  EXPECT_EQ(reply["success"], false);
  EXPECT_NE(reply["reason"].get<std::string>().find("timed out"), std::string::npos)
      << reply.dump();
  EXPECT_TRUE(host.platform.started.empty());
  EXPECT_EQ(entries_in_temp(), 0u);
}

TEST_F(UpdateOverHttps, FailureToStartTheScriptIsTheReasonAndTheHostStays) {
  const std::string installer = "#!/bin/sh\n";
  publish("/v.run", installer, signer.sign(installer));
  // Download and signature are good, so this fails after the files have been written. The empty
  // temporary folder below shows that they are removed again.
  host.platform.start_result = err("No such file or directory");
  EXPECT_EQ(install(Json::array({server.url("/v.run")})),
            Json({{"reason", "No such file or directory"}, {"success", false}}));
  EXPECT_EQ(entries_in_temp(), 0u);
  EXPECT_EQ(host.platform.wait_for_exit(std::chrono::seconds(0)), std::nullopt);
}

TEST_F(UpdateOverHttps, InstallerFromAnUntrustedServerIsRefused) {
  const std::string installer = "#!/bin/sh\n";
  publish("/v.run", installer, signer.sign(installer));
  // The signature is valid, so the refusal is down to the server's certificate alone.
  options.ca_file.clear();
  const Json reply = install(Json::array({server.url("/v.run")}));
  EXPECT_EQ(reply["success"], false);
  EXPECT_FALSE(reply["reason"].get<std::string>().empty());
  EXPECT_TRUE(host.platform.started.empty());
}

}  // namespace
}  // namespace velmora
