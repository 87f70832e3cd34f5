// The MQTT publisher without a broker: the --publish URLs it takes and those
// it refuses (in both languages), the topic a MAC gives, and a queue that is
// bounded while no broker can be reached. Nothing here leaves loopback.
#include "site/MqttPublisher.h"

#include "DeafListener.h"
#include "NetlabFixture.h"
#include "StatusLines.h"
#include "platform/Translation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

using lynx::site::MqttPublisher;
using lynx::site::MqttTopicLevel;
using lynx::site::OpenPublisher;
using lynx::site::ParseMqttUrl;
using lynx::test::WaitUntil;
using namespace std::chrono_literals;

// A CJK ideograph (U+4000..U+9FFF: lead bytes E4..E9) in UTF-8 text.
bool HasChinese(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xE4 && byte <= 0xE9;
    });
}

TEST(MqttUrl, HostPortAndTopicAreRead)
{
    const struct {
        const char* url;
        const char* host;
        uint16_t port;
        const char* topic;
        bool tls;
    } cases[] = {
        {"mqtt://broker/lynx", "broker", 1883, "lynx", false},
        {"mqtts://broker/lynx", "broker", 8883, "lynx", true},
        {"MQTTS://10.0.0.5:18883/site/a", "10.0.0.5", 18883, "site/a", true},
        {"mqtts://[fd00::5]/lynx", "fd00::5", 8883, "lynx", true},
        {"mqtt://192.168.1.10:1884/site/garage-b", "192.168.1.10", 1884, "site/garage-b", false},
        {"MQTT://Broker.example.com:65535/a/", "Broker.example.com", 65535, "a", false},
        {"mqtt://[fe80::1]:1883/lynx//", "fe80::1", 1883, "lynx", false},
        {"mqtt://[::1]/停车场/相机", "::1", 1883, "停车场/相机", false},
        {"mqtt://host_1:1/x", "host_1", 1, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const auto url = ParseMqttUrl(c.url, &error);
        ASSERT_TRUE(url) << error;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->topic, c.topic);
        EXPECT_EQ(url->tls, c.tls);
        EXPECT_EQ(error, "");
    }
}

TEST(MqttUrl, WhatCannotBeUsedIsRefusedWithItsReasonInEitherLanguage)
{
    const struct {
        std::string url;
        const char* chinese;  // a part of the reason
        const char* english;
    } cases[] = {
        {"", "mqtt://主机", "must be written"},
        {"broker/lynx", "mqtt://主机", "must be written"},
        {"http://broker/lynx", "mqtt://主机", "must be written"},
        {"mqtt:/broker/lynx", "mqtt://主机", "must be written"},
        {"mqtt://user:secret@broker/lynx", "--mqtt-user", "--mqtt-user"},
        {"mqtts://user:secret@broker:8883/lynx", "LYNX_MQTT_PASSWORD", "LYNX_MQTT_PASSWORD"},
        {"mqtts://secret@broker/lynx", "用户名或密码", "user name or password"},
        {"mqtt://user:sec@ret@broker/lynx", "--mqtt-password-file", "--mqtt-password-file"},
        {"mqtts:///lynx", "缺少主机", "no host"},
        {"mqtt:///lynx", "缺少主机", "no host"},
        {"mqtt://:1883/lynx", "缺少主机", "no host"},
        {"mqtt://bro ker/lynx", "主机无效", "host is not valid"},
        {"mqtt://broker?x/lynx", "主机无效", "host is not valid"},
        {"mqtt://fe80::1/lynx", "主机无效", "host is not valid"},
        {"mqtt://[fe80::1/lynx", "主机无效", "host is not valid"},
        {"mqtt://[]/lynx", "主机无效", "host is not valid"},
        {"mqtt://[fe80::1]x/lynx", "主机无效", "host is not valid"},
        {"mqtt://broker:/lynx", "端口", "port"},
        {"mqtt://broker:0/lynx", "端口", "port"},
        {"mqtt://broker:65536/lynx", "端口", "port"},
        {"mqtt://broker:99999999999/lynx", "端口", "port"},
        {"mqtt://broker:-1/lynx", "端口", "port"},
        {"mqtt://broker:18x3/lynx", "端口", "port"},
        {"mqtt://broker", "缺少主题", "no topic"},
        {"mqtt://broker:1883", "缺少主题", "no topic"},
        {"mqtt://broker/", "缺少主题", "no topic"},
        {"mqtt://broker///", "缺少主题", "no topic"},
        {"mqtt://broker/lynx/+", "主题不能", "topic must not"},
        {"mqtt://broker/lynx/#", "主题不能", "topic must not"},
        {"mqtt://broker/$SYS/lynx", "主题不能", "topic must not"},
        {"mqtt://broker/ly\tnx", "主题不能", "topic must not"},
        {std::string("mqtt://broker/ly\0nx", 19), "主题不能", "topic must not"},
        {"mqtt://broker/\xFF\xFE", "主题不能", "topic must not"},
    };
    for (const char* lang : {"", "en"}) {
        ASSERT_TRUE(lynx::platform::SelectLanguage(lang) || *lang == '\0');
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lang) + " " + c.url);
            std::string error;
            EXPECT_FALSE(ParseMqttUrl(c.url, &error));
            EXPECT_NE(error.find(*lang ? c.english : c.chinese), std::string::npos) << error;
            EXPECT_EQ(HasChinese(error), *lang == '\0' || HasChinese(c.url)) << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "a password is never repeated: " << error;
            EXPECT_EQ(OpenPublisher(c.url, &error), nullptr);
        }
    }
    lynx::platform::SelectLanguage("");
}

TEST(MqttTopic, AMacIsOneLevelWhateverItHolds)
{
    const struct {
        std::string mac;
        const char* level;
    } cases[] = {
        {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"},
        {"00-1a-2b-3c-4d-5e", "00-1a-2b-3c-4d-5e"},
        {"", "_"},
        {"a/b", "a_b"},
        {"+", "_"},
        {"#", "_"},
        {"../..", ".._.."},
        {std::string("a\0b", 3), "a_b"},
        {"相机", "______"},
        {"\xFF", "_"},
        {"$SYS", "_SYS"},
        // The level of the publisher's own online / offline.
        {"status", "_status"},
        {"Status", "Status"},
        {"status2", "status2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MqttTopicLevel(c.mac), c.level) << c.mac;
}

TEST(MqttQueue, WithoutABrokerTheQueueIsBoundedAndCountsWhatItDrops)
{
    // Nothing listens on loopback's port 9 here: every connection is refused.
    lynx::site::MqttOptions options;
    options.queueLimit = 5;
    options.retryFirst = 20ms;
    options.retryLongest = 50ms;
    MqttPublisher publisher({"127.0.0.1", 9, "lynx"}, options);
    lynx::test::StatusLines lines;
    publisher.SetStatusCallback(lines.Callback());
    publisher.Start();
    for (int i = 1; i <= 8; ++i)
        publisher.Publish("00:1A:2B:00:00:0" + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");

    auto counters = publisher.Counters();
    EXPECT_EQ(counters.queued, 5u);
    EXPECT_EQ(counters.dropped, 3u);
    EXPECT_EQ(counters.published, 0u);
    EXPECT_TRUE(WaitUntil([&] { return lines.Count("无法连接") == 1 && lines.Count("队列已满") == 1; }, 10s));
    EXPECT_FALSE(publisher.Connected());

    // Proves that no second outage is said: several failed attempts fit in
    // this window (a retry every second, the client library's shortest delay).
    std::this_thread::sleep_for(2500ms);
    publisher.Publish("00:1A:2B:00:00:09", "{}");
    EXPECT_EQ(publisher.Counters().dropped, 4u);
    EXPECT_FALSE(publisher.Stop(200ms)) << "nothing could be delivered";
    EXPECT_EQ(lines.Count("无法连接"), 1u);
    EXPECT_EQ(lines.Count("队列已满"), 1u);
    EXPECT_EQ(lines.Count("仍有 5 条事件未送达服务器 127.0.0.1:9"), 1u);

    publisher.Publish("00:1A:2B:00:00:0A", "{}");
    EXPECT_EQ(publisher.Counters().dropped, 5u) << "an event after the stop is not kept";
    EXPECT_EQ(publisher.Counters().queued, 5u);
}

TEST(MqttQueue, StopIsBoundedWhenTheBrokerNeverAnswers)
{
    // A listener that never accepts: the connection hangs in its backlog.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto publisher = std::make_unique<MqttPublisher>(
        lynx::site::MqttUrl{"127.0.0.1", ntohs(address.sin_port), "lynx"});
    lynx::test::StatusLines lines;
    publisher->SetStatusCallback(lines.Callback());
    publisher->Start();
    publisher->Publish("00:1A:2B:00:00:01", "{}");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(publisher->Stop(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_EQ(lines.Count("仍有 1 条事件"), 1u);
    publisher.reset();
    ::close(fd);
}

// A broker whose accept queue is full answers no SYN: the connection hangs
// in the system for minutes. The stop still ends within its flush, sooner
// when the flush is only while connected, at once when it is abandoned.
TEST(MqttQueue, StopIsBoundedWhileTheConnectionToAFullBrokerHangs)
{
    using Flush = MqttPublisher::Flush;
    struct Case {
        const char* name;
        bool filled;  // the queue's one place taken before the publisher comes
        std::chrono::milliseconds flushFor;
        Flush flush;
        bool abandon;  // the abandon descriptor readable 300 ms into the stop
    };
    const Case cases[] = {
        {"the publisher takes the last place, its next attempt hangs", false, 2s, Flush::Always, false},
        {"no place left at all", true, 2s, Flush::Always, false},
        {"only while connected, and never connected", false, 60s, Flush::WhileConnected, false},
        {"abandoned during the flush", true, 60s, Flush::Always, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lynx::test::DeafListener broker("127.0.0.1", c.filled);
        ASSERT_TRUE(broker.ok());
        lynx::site::MqttOptions options;
        options.retryFirst = 50ms;
        options.retryLongest = 100ms;
        // A broker that takes no connection is given up after the
        // keep-alive, the shortest the client library takes.
        options.keepAliveSeconds = 5;
        MqttPublisher publisher({"127.0.0.1", broker.port(), "lynx"}, options);
        lynx::test::StatusLines lines;
        publisher.SetStatusCallback(lines.Callback());
        publisher.Start();
        publisher.Publish("00:1A:2B:00:00:01", "{}");
        // The first attempt has failed; the time for the next one (a
        // second later, the library's shortest delay), which hangs in the
        // system, to begin: nothing to wait on shows that a connect has started.
        ASSERT_TRUE(WaitUntil([&] { return lines.Count("无法连接") == 1; }, 10s));
        std::this_thread::sleep_for(1500ms);
        int abandon[2] = {-1, -1};
        ASSERT_EQ(::pipe(abandon), 0);
        std::thread writer;
        if (c.abandon)
            writer = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                [[maybe_unused]] ssize_t written = ::write(abandon[1], "x", 1);
            });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(publisher.Stop(c.flushFor, c.flush, abandon[0]));
        const auto took = std::chrono::steady_clock::now() - before;
        if (writer.joinable())
            writer.join();
        ::close(abandon[0]);
        ::close(abandon[1]);
        EXPECT_LT(took, std::min<std::chrono::nanoseconds>(c.flushFor + 3s, 10s));
        EXPECT_EQ(lines.Count("仍有 1 条事件"), 1u);
        std::printf("%s: stopped in %lld ms\n", c.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

} // namespace
