// The login that reaches SQL Server through the real ODBC stack (unixODBC, FreeTDS, Qt's QODBC):
// a small TDS listener on 127.0.0.1 answers the pre-login and records the user name and the
// password of each login it receives (the password de-obfuscated), then closes the connection.
#include "tests/national/HerdDatabaseTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Login {
    QString user;
    QString password;
};

class FakeTdsServer {
public:
    FakeTdsServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(listener_, 8) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~FakeTdsServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }

    int Port() const { return port_; }

    std::vector<Login> Logins()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return logins_;
    }

private:
    // One TDS packet: type and payload; false when the peer closed or sent nothing in time.
    static bool ReadPacket(int fd, uint8_t &type, QByteArray &payload)
    {
        auto readFully = [fd](char *to, int n) {
            for (int got = 0; got < n;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 30000) <= 0)
                    return false;
                const ssize_t r = ::read(fd, to + got, size_t(n - got));
                if (r <= 0)
                    return false;
                got += int(r);
            }
            return true;
        };
        char header[8];
        if (!readFully(header, 8))
            return false;
        type = uint8_t(header[0]);
        const int length = (uint8_t(header[2]) << 8) | uint8_t(header[3]);
        if (length < 8)
            return false;
        payload.resize(length - 8);
        return readFully(payload.data(), length - 8);
    }

    static void SendPreLoginAnswer(int fd)
    {
        // Options VERSION and ENCRYPTION, then their data: server version, "encryption not supported".
        const uint8_t data[] = {0x00, 0, 11, 0, 6, 0x01, 0, 17, 0, 1, 0xFF, 15, 0, 7, 0xD0, 0, 0, 2};
        QByteArray packet;
        packet.append(char(0x04)).append(char(0x01));
        const int length = 8 + int(sizeof data);
        packet.append(char(length >> 8)).append(char(length & 0xFF));
        packet.append(char(0)).append(char(0)).append(char(1)).append(char(0));
        packet.append(reinterpret_cast<const char *>(data), sizeof data);
        (void)::write(fd, packet.constData(), size_t(packet.size()));
    }

    // A LOGIN7 field: offset and length in characters at the given place of the fixed part.
    static QByteArray Field(const QByteArray &login, int at)
    {
        if (login.size() < at + 4)
            return {};
        const int offset = uint8_t(login[at]) | (uint8_t(login[at + 1]) << 8);
        const int chars = uint8_t(login[at + 2]) | (uint8_t(login[at + 3]) << 8);
        return login.mid(offset, chars * 2);
    }

    static QString Utf16(const QByteArray &bytes)
    {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    }

    void Serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            uint8_t type = 0;
            QByteArray payload;
            while (ReadPacket(fd, type, payload)) {
                if (type == 0x12) {
                    SendPreLoginAnswer(fd);
                    continue;
                }
                if (type == 0x10) {
                    // The password is sent with each byte's nibbles swapped and XORed with 0xA5.
                    QByteArray password = Field(payload, 44);
                    for (char &c : password) {
                        const uint8_t b = uint8_t(c) ^ 0xA5;
                        c = char(((b << 4) & 0xF0) | (b >> 4));
                    }
                    std::lock_guard<std::mutex> guard(mutex_);
                    logins_.push_back(Login{Utf16(Field(payload, 40)), Utf16(password)});
                }
                break;  // refuse by closing
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Login> logins_;
};

QString FreeTdsDriverLibrary()
{
    for (const QString &folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = QStringLiteral("/usr/lib/%1/odbc/libtdsodbc.so").arg(folder);
        if (QFileInfo::exists(path))
            return path;
    }
    return QFileInfo::exists(QStringLiteral("/usr/lib/odbc/libtdsodbc.so"))
               ? QStringLiteral("/usr/lib/odbc/libtdsodbc.so")
               : QString();
}

// The ODBC configuration of this test alone: a driver list naming FreeTDS, no data sources, and
// the listener's port and protocol version for FreeTDS.
class OdbcLoginTest : public HerdDatabaseFixture {
protected:
    void SetUp() override
    {
        HerdDatabaseFixture::SetUp();
        const QString driver = FreeTdsDriverLibrary();
        if (driver.isEmpty() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            GTEST_SKIP() << "FreeTDS or Qt's ODBC driver is not installed";
        ASSERT_GT(server.Port(), 0);
        QFile ini(dir.filePath(QStringLiteral("odbcinst.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[FreeTDS]\nDriver=" + driver.toLocal8Bit() + "\n");
        ini.close();
        QFile(dir.filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
        Set("ODBCSYSINI", dir.path().toLocal8Bit());
        Set("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
        Set("FREETDSCONF", dir.filePath(QStringLiteral("freetds.conf")).toLocal8Bit());
        Set("TDSPORT", QByteArray::number(server.Port()));
        Set("TDSVER", "7.4");
        SetSetting(QStringLiteral("ProviderName"), QStringLiteral("SQLOLEDB"));
        SetSetting(QStringLiteral("DatabaseName"), QStringLiteral("TESSAB"));
        SetSetting(QStringLiteral("ServerName"), QStringLiteral("127.0.0.1"));
    }

    void TearDown() override
    {
        for (const auto &[name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        HerdDatabaseFixture::TearDown();
    }

    void Set(const char *name, const QByteArray &value)
    {
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value);
    }

    FakeTdsServer server;
    std::vector<std::pair<const char *, QByteArray>> saved;
};

}  // namespace

// "ab}cd" arrives as it stands; a fallback password that would name another login is refused
// with a reason before anything is sent, and no login under another name ever arrives.
TEST_F(OdbcLoginTest, PasswordsReachTheServerExactlyAndCannotNameAnotherLogin)
{
    SetSetting(QStringLiteral("Password"), QStringLiteral("ab}cd"));
    SetSetting(QStringLiteral("FallbackPassword"), QStringLiteral("x};UID={evil};PWD={y"));
    EXPECT_EQ(modNational::OpenHerdDatabase(), nullptr);

    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, QStringLiteral("sa"));
    EXPECT_EQ(logins[0].password, QStringLiteral("ab}cd"));
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_TRUE(ui->boxes[0].text.startsWith(QStringLiteral("5 The herd database setting \"FallbackPassword\"")))
        << ui->boxes[0].text.toStdString();
    EXPECT_FALSE(ui->boxes[0].text.contains(QStringLiteral("evil")));

    // Other awkward characters arrive whole too.
    ui->boxes.clear();
    SetSetting(QStringLiteral("Password"), QStringLiteral("{a;b=c}}"));
    SetSetting(QStringLiteral("FallbackPassword"), QStringLiteral(" p w "));
    EXPECT_EQ(modNational::OpenHerdDatabase(), nullptr);
    const auto more = server.Logins();
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[1].password, QStringLiteral("{a;b=c}}"));
    EXPECT_EQ(more[2].password, QStringLiteral(" p w "));
    for (const Login &login : more)
        EXPECT_EQ(login.user, QStringLiteral("sa"));
}
#endif
