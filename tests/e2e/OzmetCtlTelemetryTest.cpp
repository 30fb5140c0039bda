// ozmetctl seen by the plant through a real mosquitto broker: a watch's states, a test's steps and verdicts, the
// last will of a bench that dies, and what is refused or said.
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "OzmetCtlFixture.h"

#include <signal.h>

namespace {

using namespace std::chrono_literals;

class OzmetCtlTelemetry : public OzmetCtl {
protected:
  void SetUp() override
  {
    if (!Broker.Unavailable().empty())
      GTEST_SKIP() << Broker.Unavailable();
    OzmetCtl::SetUp();
    ASSERT_TRUE(Plant.WaitSubscribed());
  }
  std::vector<std::string> Credentials(const std::string& password = TMosquittoBroker::Password) const
  {
    return {std::string("OZMET_MQTT_USERNAME=") + TMosquittoBroker::User, "OZMET_MQTT_PASSWORD=" + password};
  }

  // Each payload held against the published schema of its topic's kind (state, sequence, verdict).
  void ExpectPayloadsValid(const std::vector<TMqttReceived>& got) const
  {
    for (const char* kind : {"state", "sequence", "verdict"}) {
      const std::string lines = Folder.Path() + "/" + kind + ".jsonl";
      std::ofstream file(lines);
      for (const TMqttReceived& message : got)
        if (message.Topic.ends_with(std::string("/") + kind))
          file << message.Payload << "\n";
      file.close();
      const std::string validate =
          "python3 -c 'import json, jsonschema, sys; v = jsonschema.Draft202012Validator("
          "json.load(open(sys.argv[1]))); [v.validate(json.loads(l)) for l in open(sys.argv[2])]' " OZMET_SOURCE_DIR
          "/dist/mqtt-" +
          std::string(kind) + ".schema.json " + lines;
      EXPECT_EQ(std::system(validate.c_str()), 0) << kind;
    }
  }

  TMosquittoBroker Broker;
  TMqttSubscriber Plant{Broker};
};

// Each answer of a watch is a state on the controller's topic; the bench is online while it runs and says it is
// offline at its end, or the broker says so for it when it is killed.
TEST_F(OzmetCtlTelemetry, AWatchPublishesEachAnswerAndADeadBenchIsOffline)
{
  StartSim({"--address", "1"});
  auto watch = Ctl({"watch", "--address", "1", "--interval", "100", "--count", "4", "--mqtt", Broker.Url(), "--station",
                    "bench-e2e"},
                   Credentials());
  ASSERT_EQ(watch->WaitForExit(20s), 0) << watch->Stderr();
  ASSERT_TRUE(
      Plant.WaitFor([&](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-e2e/online", "false") == 1; }));
  const std::vector<TMqttReceived> got = Plant.Received();
  EXPECT_EQ(TMqttSubscriber::Count(got, "ozmet/bench-e2e/online", "true"), 1);
  EXPECT_EQ(TMqttSubscriber::Count(got, "ozmet/bench-e2e/1/state",
                                   "{\"address\":1,\"speed_rpm\":0,\"direction\":\"forward\""),
            4);
  EXPECT_EQ(TMqttSubscriber::Count(got, "ozmet/bench-e2e/1/state", "\"live\":true,\"at\":\"20"), 4);

  auto dying = Ctl({"watch", "--address", "1", "--mqtt", Broker.Url(), "--station", "bench-e2e"}, Credentials());
  ASSERT_TRUE(
      Plant.WaitFor([&](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-e2e/online", "true") == 2; }));
  dying->Signal(SIGKILL);
  EXPECT_TRUE(Plant.WaitFor(
      [&](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-e2e/online", "false") == 2; }, 20s))
      << "the last will";
}

// A test of two units: its steps with their time left and the checks decided, each controller's states, and each unit's
// verdict once.
TEST_F(OzmetCtlTelemetry, ATestPublishesItsStepsAndEachUnitsVerdictOnce)
{
  StartSim({"--address", "1", "--address", "2"});
  auto test =
      Ctl({"test", "{folder}/hold.yaml", "--address", "1,2", "--unit", "1=SN-A", "--unit", "2=SN-B", "--record",
           "{folder}/records", "--store", "{folder}/records.sqlite", "--mqtt", Broker.Url(), "--station", "bench-e2e"},
          Credentials());
  ASSERT_EQ(test->WaitForExit(30s), 0) << test->Stderr();
  ASSERT_TRUE(
      Plant.WaitFor([&](auto& got) { return TMqttSubscriber::Count(got, "ozmet/bench-e2e/online", "false") == 1; }));
  const std::vector<TMqttReceived> got = Plant.Received();
  for (const char* serial : {"SN-A", "SN-B"}) {
    EXPECT_EQ(TMqttSubscriber::Count(got, "ozmet/bench-e2e/verdict",
                                     std::string("\"serial\":\"") + serial + "\",\"verdict\":\"PASS\",\"why\":\"\""),
              1)
        << serial;
  }
  EXPECT_GE(
      TMqttSubscriber::Count(got, "ozmet/bench-e2e/sequence", "\"sequence\":\"Held\",\"step\":\"2\",\"text\":\"hold"),
      1);
  EXPECT_GE(
      TMqttSubscriber::Count(got, "ozmet/bench-e2e/sequence", "{\"address\":2,\"step\":\"2\",\"name\":\"speed held\""),
      1)
      << "the checks decided so far";
  EXPECT_GE(TMqttSubscriber::Count(got, "ozmet/bench-e2e/1/state", "\"live\":true"), 1);
  EXPECT_GE(TMqttSubscriber::Count(got, "ozmet/bench-e2e/2/state", "\"live\":true"), 1);
  EXPECT_TRUE(test->Stderr().empty()) << test->Stderr();
  ExpectPayloadsValid(got);
}

// What the broker cannot be given is refused before the line opens; a broker that refuses the bench never stops
// the watch, and what it did not take is said.
TEST_F(OzmetCtlTelemetry, WhatCannotBePublishedIsRefusedOrSaid)
{
  StartSim({"--address", "1"});
  const struct {
    const char* Name;
    std::vector<std::string> Arguments, Environment;
    int Exit;
    std::string Said;
  } cases[] = {
      {"a password in the URL", {"--mqtt", "mqtt://bench:secret@broker"}, Credentials(), 2, "holds no user"},
      {"wrong credentials",
       {"--mqtt", Broker.Url()},
       Credentials("wrong"),
       0,
       "3 states not published: MQTT: " + Broker.Url() +
           " refused the connection: Connection Refused: not authorised."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments{"watch", "--address", "1", "--interval", "100", "--count", "3"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    auto watch = Ctl(arguments, c.Environment);
    EXPECT_EQ(watch->WaitForExit(20s), c.Exit) << watch->Stderr();
    watch->WaitForOutput(1, Never);
    EXPECT_NE(watch->Stderr().find(c.Said), std::string::npos) << watch->Stderr();
  }
}

} // namespace
