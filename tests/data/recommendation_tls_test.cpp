#include "data/recommendation_service.h"
#include "standin_service.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Error = LoadResult::Error;

// Self-signed test certificates (P-256, valid 2000 to 2099): one for the address
// 127.0.0.1, one for the name other.example only. Made for these tests and nothing else.
const char ipCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                             "MIIBbzCCARWgAwIBAgICEAAwCgYIKoZIzj0EAwIwHTEbMBkGA1UEAwwSbWFwbGUt\n"
                             "aHVudCB0ZXN0IGlwMCAXDTAwMDEwMTAwMDAwMFoYDzIwOTkxMjMxMDAwMDAwWjAd\n"
                             "MRswGQYDVQQDDBJtYXBsZS1odW50IHRlc3QgaXAwWTATBgcqhkjOPQIBBggqhkjO\n"
                             "PQMBBwNCAATQdyVKd3pf7hG8FfMhgudK/VUnq5xHcomKAPXofJXx74r5G68Ihjvg\n"
                             "p0nJ86aqP7Ha6l/C7wZ/mvE5ILGwlOHQo0MwQTAPBgNVHREECDAGhwR/AAABMA8G\n"
                             "A1UdEwEB/wQFMAMBAf8wHQYDVR0OBBYEFCbvvhKwU1OWLeebzy/bj2naKKSCMAoG\n"
                             "CCqGSM49BAMCA0gAMEUCIQC8ZXkZnOTfTKG92BEqUbD2Ew/nVW/nTFSWbriziOek\n"
                             "EQIgOwZKtIPeWoc9WKeFts6L3macEA5pUUW0g7bYdPApNrg=\n"
                             "-----END CERTIFICATE-----\n";
const char ipKey[] = "-----BEGIN PRIVATE KEY-----\n"
                     "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+YIH7uW+9Rxv8c0a\n"
                     "bZxe2m4VFRiQP49UJOInbIcEOFOhRANCAATQdyVKd3pf7hG8FfMhgudK/VUnq5xH\n"
                     "comKAPXofJXx74r5G68Ihjvgp0nJ86aqP7Ha6l/C7wZ/mvE5ILGwlOHQ\n"
                     "-----END PRIVATE KEY-----\n";

const char otherCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                "MIIBfjCCASSgAwIBAgICEAEwCgYIKoZIzj0EAwIwIDEeMBwGA1UEAwwVbWFwbGUt\n"
                                "aHVudCB0ZXN0IG90aGVyMCAXDTAwMDEwMTAwMDAwMFoYDzIwOTkxMjMxMDAwMDAw\n"
                                "WjAgMR4wHAYDVQQDDBVtYXBsZS1odW50IHRlc3Qgb3RoZXIwWTATBgcqhkjOPQIB\n"
                                "BggqhkjOPQMBBwNCAATW08PPlMGezf6JleGBpKiY6OAAASJfBwVrlw3jDaHeGgom\n"
                                "4oj9shWSoh9CISAHVcg7grc+1MNZwXj0gtz2LjNPo0wwSjAYBgNVHREEETAPgg1v\n"
                                "dGhlci5leGFtcGxlMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0OBBYEFLbaUrnPNrMJ\n"
                                "R07fMTxHtT8Ed5oBMAoGCCqGSM49BAMCA0gAMEUCIF6OSvYBrrD5hGqhNT3qDGqr\n"
                                "bnNIUb7AgI3BiW3DMDWmAiEAnpj4LR+z0J+qyAFGMzlXotj3PlCVEOgcC4ABzrZ6\n"
                                "t1M=\n"
                                "-----END CERTIFICATE-----\n";
const char otherKey[] = "-----BEGIN PRIVATE KEY-----\n"
                        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg9iKYZ8Ac+bU3WFhL\n"
                        "09eRg5dhp42J8ZOc1lk9YaKBbN6hRANCAATW08PPlMGezf6JleGBpKiY6OAAASJf\n"
                        "BwVrlw3jDaHeGgom4oj9shWSoh9CISAHVcg7grc+1MNZwXj0gtz2LjNP\n"
                        "-----END PRIVATE KEY-----\n";

const QByteArray replyBody
    = R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200})";

// Trusts one more certificate in the process-wide default TLS configuration, which
// every load starts from, for the life of this object.
class ExtraTrust {
public:
    explicit ExtraTrust(const QSslCertificate &certificate)
        : saved_(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = saved_;
        configuration.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~ExtraTrust() { QSslConfiguration::setDefaultConfiguration(saved_); }
    ExtraTrust(const ExtraTrust &) = delete;
    ExtraTrust &operator=(const ExtraTrust &) = delete;

private:
    QSslConfiguration saved_;
};

QSslCertificate certificate(const char *pem)
{
    return QSslCertificate(QByteArray(pem), QSsl::Pem);
}

class TlsTest : public ::testing::Test {
protected:
    void serve(const char *certificatePem, const char *keyPem)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate(certificatePem));
        configuration.setPrivateKey(QSslKey(QByteArray(keyPem), QSsl::Ec, QSsl::Pem));
        ASSERT_FALSE(configuration.localCertificate().isNull());
        ASSERT_FALSE(configuration.privateKey().isNull());
        server.setTls(configuration);
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        ASSERT_EQ(server.url().scheme(), QStringLiteral("https"));
        server.setFallback(standin::Script::json(replyBody, {standin::Header{"X-Maple-TTL", "42"}}));
    }

    LoadResult load()
    {
        RecommendationService client(server.url(), 20000);
        std::vector<LoadResult> results;
        QObject::connect(&client, &RecommendationService::finished,
                         [&](const LoadResult &result) { results.push_back(result); });
        client.load(QStringLiteral("Hero"), false);
        if (!QTest::qWaitFor([&] { return !results.empty(); }, 30000)) {
            ADD_FAILURE() << "no finished()";
            return {};
        }
        return results.front();
    }

    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend in this Qt";
    }

    standin::Server server;
};

TEST_F(TlsTest, TrustedCertificateForTheHostIsAccepted)
{
    serve(ipCertificate, ipKey);
    const ExtraTrust trust(certificate(ipCertificate));
    const LoadResult result = load();
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(result.ttl, 42);
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received().front().header("X-Maple-Client"), QByteArray("1"));
}

TEST_F(TlsTest, UntrustedCertificateIsRefusedBeforeAnythingIsSent)
{
    serve(ipCertificate, ipKey);
    const LoadResult result = load();
    EXPECT_EQ(result.error, Error::Transport) << result.detail.toStdString();
    EXPECT_GE(server.handshakesStarted(), 1);
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(TlsTest, TrustedCertificateForAnotherHostIsRefused)
{
    serve(otherCertificate, otherKey);
    const ExtraTrust trust(certificate(otherCertificate));
    const LoadResult result = load();
    EXPECT_EQ(result.error, Error::Transport) << result.detail.toStdString();
    EXPECT_GE(server.handshakesStarted(), 1);
    EXPECT_TRUE(server.received().isEmpty());
}

} // namespace
