#include "server/app/server_options.h"

#include <gtest/gtest.h>

namespace norvane::server {
namespace {

TEST(ServerOptionsTest, ReadsHeadlessAndPort) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
        bool headless;
        std::uint16_t port;
    };
    const Case cases[] = {
        {{}, true, false, 8900},
        {{"--headless"}, true, true, 8900},
        {{"--port", "9001", "--headless"}, true, true, 9001},
        {{"--port=0"}, true, false, 0},
        {{"--port"}, false, false, 0},
        {{"--port", "65536"}, false, false, 0},
        {{"--port", "12ab"}, false, false, 0},
        {{"--verbose"}, false, false, 0},
    };
    for (const auto& testCase : cases) {
        std::string error;
        const auto options = parseServerOptions(testCase.arguments, error);
        ASSERT_EQ(options.has_value(), testCase.valid)
            << ::testing::PrintToString(testCase.arguments);
        if (options) {
            EXPECT_EQ(options->headless, testCase.headless);
            EXPECT_EQ(options->port, testCase.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(ServerOptionsTest, AllowListIsCheckedWhenRead) {
    std::string error;
    EXPECT_FALSE(parseServerOptions({}, error)->allowedClients.has_value());
    EXPECT_EQ(parseServerOptions({"--allow", "10.0.0.0/8,::1"}, error)->allowedClients,
              "10.0.0.0/8,::1");
    EXPECT_EQ(parseServerOptions({"--allow="}, error)->allowedClients, "");
    EXPECT_FALSE(parseServerOptions({"--allow", "scanroom"}, error).has_value());
    EXPECT_NE(error.find("scanroom"), std::string::npos);
}

TEST(ServerOptionsTest, EsclPortIsOnByDefaultAndZeroTurnsItOff) {
    std::string error;
    EXPECT_EQ(parseServerOptions({}, error)->esclPort, 8910);
    EXPECT_EQ(parseServerOptions({"--escl-port", "9100"}, error)->esclPort, 9100);
    EXPECT_EQ(parseServerOptions({"--escl-port=0"}, error)->esclPort, 0);
    EXPECT_FALSE(parseServerOptions({"--escl-port", "70000"}, error).has_value());
    EXPECT_NE(error.find("70000"), std::string::npos);
}

TEST(ServerOptionsTest, EsclJobTimeoutIsFarBelowAMinuteUnlessSet) {
    std::string error;
    EXPECT_EQ(parseServerOptions({}, error)->limits.esclJobTimeout, std::chrono::seconds(10));
    EXPECT_EQ(parseServerOptions({"--escl-job-timeout", "2.5"}, error)->limits.esclJobTimeout,
              std::chrono::milliseconds(2500));
    EXPECT_FALSE(parseServerOptions({"--escl-job-timeout", "0"}, error).has_value());
    EXPECT_NE(error.find("--escl-job-timeout"), std::string::npos);
}

TEST(ServerOptionsTest, AnnouncesUnlessToldNot) {
    std::string error;
    EXPECT_TRUE(parseServerOptions({"--headless"}, error)->announce);
    EXPECT_FALSE(parseServerOptions({"--no-announce", "--headless"}, error)->announce);
    EXPECT_FALSE(parseServerOptions({"--no-announce=1"}, error).has_value());
}

TEST(ServerOptionsTest, HttpsForEsclIsOnWithTheServersOwnCertificateUnlessSet) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // empty: valid
        bool tls;
        const char* certificate;
    };
    const Case cases[] = {
        {{}, "", true, ""},
        {{"--no-escl-tls"}, "", false, ""},
        {{"--escl-tls-cert", "/etc/c.pem", "--escl-tls-key=/etc/k.pem"}, "", true, "/etc/c.pem"},
        {{"--escl-tls-cert", "/etc/c.pem"}, "--escl-tls-cert and --escl-tls-key go together"},
        {{"--escl-tls-key", "/etc/k.pem"}, "--escl-tls-cert and --escl-tls-key go together"},
        {{"--escl-tls-cert="}, "--escl-tls-cert needs a file name"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseServerOptions(c.arguments, error);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.arguments);
        if (options) {
            EXPECT_EQ(options->esclTls, c.tls);
            EXPECT_EQ(options->esclTlsCertificate, c.certificate);
        }
    }
}

}  // namespace
}  // namespace norvane::server
