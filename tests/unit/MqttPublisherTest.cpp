#include "telemetry/MqttPublisher.h"
#include "LoopbackPeer.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetryQueue.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(MqttUrl, ABrokersUrlIsReadOrRefusedWithItsReason)
{
  const struct {
    const char* Text;
    const char* Read; // nullptr: refused
    const char* Said;
  } cases[] = {
      {"mqtt://broker.plant", "mqtt://broker.plant:1883", ""},
      {"mqtts://broker.plant/", "mqtts://broker.plant:8883", ""},
      {"mqtt://10.0.0.5:1884", "mqtt://10.0.0.5:1884", ""},
      {"mqtt://[::1]:1885", "mqtt://[::1]:1885", ""},
      {"http://broker", nullptr, "is no broker"},
      {"mqtt://", nullptr, "names no host"},
      {"mqtt://bench:secret@broker", nullptr, "holds no user or password"},
      {"mqtt://broker:0", nullptr, "the port is a number from 1 to 65535"},
      {"mqtt://broker:65536", nullptr, "the port is a number from 1 to 65535"},
      {"mqtt://broker:18x", nullptr, "the port is a number"},
      {"mqtt://broker/topic", nullptr, "names no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string error;
    const std::optional<TMqttUrl> url = TMqttUrl::Parse(c.Text, error);
    ASSERT_EQ(url.has_value(), c.Read != nullptr) << error;
    if (url) {
      EXPECT_EQ(url->Text(), c.Read);
    } else {
      EXPECT_NE(error.find(c.Said), std::string::npos) << error;
    }
  }
}

// States beyond the bound drop the oldest state, counted; verdicts are never dropped; one put back comes first.
TEST(TelemetryQueue, StatesDropOldestFirstAndVerdictsStay)
{
  TTelemetryQueue queue(2);
  queue.Put({"s", "1", 0, false, false});
  queue.Put({"v", "A", 1, true, true});
  queue.Put({"s", "2", 0, false, false});
  queue.Put({"s", "3", 0, false, false});
  queue.Put({"v", "B", 1, true, true});
  EXPECT_EQ(queue.Dropped(), 1u);
  EXPECT_EQ(queue.KeptWaiting(), 2u);
  std::string order;
  while (std::optional<TTelemetryMessage> message = queue.Take())
    order += message->Payload;
  EXPECT_EQ(order, "A23B");
  queue.Put({"s", "4", 0, false, false});
  queue.PutBack({"v", "C", 1, true, true});
  EXPECT_EQ(queue.Take()->Payload, "C");
  TTelemetryQueue none(0);
  none.Put({"s", "5", 0, false, false});
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Dropped(), 1u);
}

// Settings the publisher cannot use are refused before anything connects.
TEST(MqttPublisherSettings, UnusableSettingsAreRefused)
{
  const struct {
    const char* Name;
    TMqttSettings Settings;
    const char* Said;
  } cases[] = {
      {"a station with a wildcard", {"mqtt://broker", "bench/+", "", "", "", "", "", false}, "without /, + or #"},
      {"no station", {"mqtt://broker", "", "", "", "", "", "", false}, "must be a name"},
      {"commands without a user", {"mqtt://broker", "bench-1", "", "", "", "", "", true}, "needs the broker's"},
      {"a certificate without TLS", {"mqtt://broker", "bench-1", "", "", "", "/c.pem", "/k.pem", false}, "mqtts://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TMqttPublisher publisher(c.Settings);
      ADD_FAILURE() << "accepted";
    } catch (const TTelemetryError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Said), std::string::npos) << error.what();
    }
  }
}

class MqttPublisherTest : public testing::Test {
protected:
  void SetUp() override
  {
    if (!Broker.Unavailable().empty())
      GTEST_SKIP() << Broker.Unavailable();
    ASSERT_TRUE(Plant.WaitSubscribed());
  }
  TMqttSettings Settings(const std::string& password = TMosquittoBroker::Password) const
  {
    return {Broker.Url(), "bench-7", TMosquittoBroker::User, password, "", "", "", false};
  }

  TMosquittoBroker Broker;
  TMqttSubscriber Plant{Broker};
};

// Online when connected, states in order, a verdict once, offline at a clean end.
TEST_F(MqttPublisherTest, APlantSeesTheBenchItsStatesAndEachVerdictOnce)
{
  {
    TMqttPublisher bench(Settings());
    ASSERT_TRUE(Plant.WaitFor([](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/online", "true"); }));
    EXPECT_EQ(bench.Status(), "MQTT: connected to " + Broker.Url());
    for (int n = 0; n < 5; ++n)
      bench.PublishState(3, "{\"n\": " + std::to_string(n) + "}");
    bench.PublishVerdict("{\"verdict\": \"PASS\"}");
    ASSERT_TRUE(Plant.WaitFor(
        [](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/verdict", "{\"verdict\": \"PASS\"}"); }));
    EXPECT_EQ(bench.Close(), 0u);
  }
  ASSERT_TRUE(Plant.WaitFor([](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/online", "false"); }));
  std::string states;
  for (const TMqttReceived& state : Plant.On("ozmet/bench-7/3/state"))
    states += state.Payload.substr(6, 1);
  EXPECT_EQ(states, "01234");
  EXPECT_EQ(Plant.On("ozmet/bench-7/verdict").size(), 1u);
  // A dashboard that comes later still finds the bench's last word and its last verdict.
  TMqttSubscriber later(Broker);
  ASSERT_TRUE(later.WaitFor(
      [](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/verdict", "{\"verdict\": \"PASS\"}"); }));
  EXPECT_TRUE(later.WaitFor([](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/online", "false"); }));
}

// A verdict of a run that ended while the broker was down arrives, once, when it is back.
TEST_F(MqttPublisherTest, AVerdictWaitsForTheBrokerToComeBack)
{
  TMqttPublisher bench(Settings());
  ASSERT_TRUE(Plant.WaitFor([](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/online", "true"); }));
  Broker.Kill();
  ASSERT_TRUE(Plant.WaitFor([&](auto&) { return !bench.Connected(); }));
  bench.PublishVerdict("{\"verdict\": \"FAIL\"}");
  EXPECT_EQ(bench.KeptWaiting(), 1u);
  EXPECT_NE(bench.Status().find("MQTT: connecting to " + Broker.Url()), std::string::npos) << bench.Status();
  ASSERT_TRUE(Broker.Start());
  TMqttSubscriber back(Broker);
  ASSERT_TRUE(back.WaitSubscribed());
  ASSERT_TRUE(back.WaitFor(
      [](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/verdict", "{\"verdict\": \"FAIL\"}"); }, 40s));
  EXPECT_EQ(bench.Close(), 0u);
  EXPECT_EQ(back.On("ozmet/bench-7/verdict").size(), 1u);
}

// Wrong credentials are said plainly, and the verdict not taken is counted at the end.
TEST_F(MqttPublisherTest, WrongCredentialsAreSaid)
{
  TMqttPublisher bench(Settings("wrong"));
  ASSERT_TRUE(Plant.WaitFor([&](auto&) { return bench.Status().find("refused") != std::string::npos; }));
  EXPECT_EQ(bench.Status(), "MQTT: " + Broker.Url() + " refused the connection: Connection Refused: not authorised.");
  bench.PublishVerdict("{}");
  EXPECT_EQ(bench.Close(), 1u);
  EXPECT_TRUE(Plant.On("ozmet/bench-7/online").empty());
}

// A listener that takes the connection and never reads: states drop, counted, and the end does not hang.
TEST_F(MqttPublisherTest, ABrokerThatNeverReadsDropsStatesAndNeverHoldsTheEnd)
{
  const TLoopbackPeer silent(TLoopbackPeer::TKind::Silent);
  TMqttSettings settings = Settings();
  settings.Url = "mqtt://127.0.0.1:" + std::to_string(silent.PortNumber());
  {
    TMqttPublisher bench(settings);
    const std::string state(1000, 'x');
    for (std::size_t n = 0; n < 10 * TMqttPublisher::StatesMax; ++n)
      bench.PublishState(1, state);
    bench.PublishVerdict("{}");
    EXPECT_GE(bench.StatesDropped(), 9 * TMqttPublisher::StatesMax);
    EXPECT_EQ(bench.Close(), 1u);
  }
}

// Messages on the station's command topics reach the handler, and only when commands are on.
TEST_F(MqttPublisherTest, CommandsReachTheHandlerOnlyWhenAllowed)
{
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    std::mutex lock;
    std::vector<std::string> heard;
    TMqttSettings settings = Settings();
    settings.Commands = allowed;
    const auto online = [](const std::vector<TMqttReceived>& got) {
      return TMqttSubscriber::Count(got, "ozmet/bench-7/online", "true");
    };
    const auto before = online(Plant.Received());
    TMqttPublisher bench(settings, [&](const std::string& topic, const std::string& payload) {
      const std::lock_guard hold(lock);
      heard.push_back(topic + " " + payload);
    });
    // Online follows the subscription on the bench's connection: the broker has it by then.
    ASSERT_TRUE(Plant.WaitFor([&](auto& got) { return online(got) > before; }));
    ASSERT_TRUE(Plant.Publish("ozmet/bench-7/cmd/stop-all", "{\"by\": \"scada-1\"}"));
    ASSERT_TRUE(Plant.Publish("ozmet/bench-7/verdict", "not a command"));
    bench.PublishVerdict("{\"marker\": true}");
    ASSERT_TRUE(Plant.WaitFor([&](auto&) {
      const std::lock_guard hold(lock);
      return !allowed || !heard.empty();
    }));
    ASSERT_TRUE(Plant.WaitFor(
        [](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-7/verdict", "{\"marker\": true}"); }));
    const std::lock_guard hold(lock);
    EXPECT_EQ(heard, allowed ? std::vector<std::string>{"ozmet/bench-7/cmd/stop-all {\"by\": \"scada-1\"}"}
                             : std::vector<std::string>{});
  }
}

// Over TLS, the broker's certificate checked against the CA given.
TEST(MqttPublisherTls, AVerdictReachesThePlantOverTls)
{
  TMosquittoBroker broker(TMosquittoBroker::TTransport::Tls);
  if (!broker.Unavailable().empty())
    GTEST_SKIP() << broker.Unavailable();
  TMqttSubscriber plant(broker);
  ASSERT_TRUE(plant.WaitSubscribed());
  TMqttPublisher bench(
      {broker.Url(), "bench-tls", TMosquittoBroker::User, TMosquittoBroker::Password, broker.Ca(), "", "", false});
  bench.PublishVerdict("{\"verdict\": \"PASS\"}");
  EXPECT_TRUE(plant.WaitFor([](auto& got) {
    return std::any_of(got.begin(), got.end(), [](auto& m) { return m.Topic == "ozmet/bench-tls/verdict"; });
  }));
  EXPECT_EQ(bench.Status(), "MQTT: connected to " + broker.Url());
  EXPECT_EQ(bench.Close(), 0u);
}

} // namespace
