// The service's HTTPS client against a TLS stand-in of the NEXON Open API with a
// certificate made for the test: verified against the given CA it answers, and with the
// system's certificates or under another host name it refuses before any request goes out.
#include "service_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace {

class ServiceTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openssl is not installed (Debian package openssl)";
        // The process id keeps test processes that run at the same time out of each other's key
        // files.
        dir = std::filesystem::temp_directory_path() / ("maple-hunt-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                    " -addext subjectAltName=DNS:localhost -keyout '"
            + (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        api = std::make_unique<StandinNexon>(0, (dir / "cert.pem").string(), (dir / "key.pem").string());
        api->add({"Hero", "히어로", 275, 98765432, {110, 70, 60}});
    }

    void TearDown() override
    {
        service.reset();
        api.reset();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    Exchange huntThrough(const std::string &upstream, const std::string &ca)
    {
        Config c;
        c.listen = "127.0.0.1:0";
        c.upstream = upstream;
        c.upstreamCa = ca;
        c.clientRate = 0;
        c.upstreamTimeoutMs = 10000;
        std::string error;
        // EXPECT is used because gtest's ASSERT macros need a function returning void.
        auto rules = rules::Rules::loadBeside(MAPLE_SERVICE_GROUNDS, &error);
        EXPECT_TRUE(rules) << error;
        service = Service::make(c, "tls-key", std::move(*rules), clock, &error);
        EXPECT_TRUE(service) << error;
        if (!service)
            return {};
        service->start(2);
        return sendRequest(service->local().port(), boost::beast::http::verb::post, "/v1/hunt", huntBody("Hero"));
    }

    std::filesystem::path dir;
    ManualClock clock{1797476400};
    std::unique_ptr<StandinNexon> api;
    std::unique_ptr<Service> service;
};

TEST_F(ServiceTls, VerifiedPeerAnswers)
{
    const Exchange e = huntThrough(api->secureUrl("localhost"), (dir / "cert.pem").string());
    ASSERT_EQ(e.status, 200) << e.body;
    // The sum of the three Authentic symbols added in SetUp: 110 + 70 + 60 = 240.
    EXPECT_EQ(nlohmann::json::parse(e.body)["force"], 240);
    EXPECT_EQ(api->handshakes(), 4);
    EXPECT_TRUE(api->allCallsCarried("tls-key"));
}

TEST_F(ServiceTls, UntrustedCertificateIsRefusedBeforeAnyRequest)
{
    const Exchange e = huntThrough(api->secureUrl("localhost"), "");
    EXPECT_EQ(e.status, 504) << e.body;
    EXPECT_NE(e.body.find("TLS"), std::string::npos);
    EXPECT_EQ(api->calls(), 0);
}

TEST_F(ServiceTls, CertificateForAnotherHostIsRefused)
{
    // The certificate names localhost only; 127.0.0.1 is not in it.
    const Exchange e = huntThrough(api->secureUrl("127.0.0.1"), (dir / "cert.pem").string());
    // The CA is the right one here, which leaves the host name as the reason for the refusal.
    EXPECT_EQ(e.status, 504) << e.body;
    EXPECT_EQ(api->calls(), 0);
}

} // namespace
