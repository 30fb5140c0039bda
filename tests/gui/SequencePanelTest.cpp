// The sequence panel as the operator fills it: the controllers a run tests, a serial for each unit, what it
// shows once a run has ended, and a report the desktop cannot open.
#include "SequenceFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

class SequencePanelFilling : public SequenceOnBus {
protected:
  QLineEdit* Controllers() const { return SequencePanel().findChild<QLineEdit*>("EditSequenceControllers"); }
  QString Note() const { return SequencePanel().findChild<QLabel*>("LblSequenceNote")->text(); }
  void TypeControllers(const char* list) const
  {
    Controllers()->selectAll();
    QTest::keyClicks(Controllers(), list);
    QTest::keyClick(Controllers(), Qt::Key_Return);
  }
};

// Every unit needs its serial: Enter on an empty one (or a Run click) says which, and waits for its scan.
TEST_F(SequencePanelFilling, AUnitWithoutASerialIsAskedForAndNothingRuns)
{
  OpenSequence(QuickSequence("1.5", "1-2"));
  Form->findChild<QAction*>("MmRunSequence")->trigger();
  ASSERT_TRUE(WaitFor([&] { return SerialField(0)->hasFocus(); }));
  Scan("SN-A");
  Scan("   ");
  EXPECT_FALSE(Extras().Sequence().Running());
  EXPECT_TRUE(Note().contains("unit serial of $02")) << Note().toStdString();
  EXPECT_TRUE(SerialField(1)->hasFocus());
  QTest::mouseClick(SequencePanel().findChild<QPushButton*>("BtnSequenceRun"), Qt::LeftButton);
  EXPECT_FALSE(Extras().Sequence().Running());
  EXPECT_TRUE(FramesSeen().empty());
  Scan("SN-B");
  EXPECT_TRUE(Extras().Sequence().Running());
  EXPECT_TRUE(Note().isEmpty());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  ASSERT_TRUE(WaitFor([&] { return !SequenceVerdict(2).isEmpty(); }, 30s));
}

// The controllers to test are the file's until the operator types others; a list that is not one is said and
// the run keeps the last good one. Each case types a list and says which units the run then tests.
TEST_F(SequencePanelFilling, ControllersTypedOverTheFilesAreTheOnesTested)
{
  const struct {
    const char* Typed;
    const char* Shown;
    const char* Note; // a part of the panel's note; empty when none
  } cases[] = {
      {"2", "$02", ""},
      {"1-", "$02", "no range of addresses"},
      {"2, 0x01", "$02, $01", ""},
      {"$02,2", "$02", ""},
  };
  OpenSequence(QuickSequence("1.5", "1-2"));
  Form->findChild<QAction*>("MmRunSequence")->trigger();
  EXPECT_EQ(Controllers()->text().toStdString(), "$01, $02") << "the file's";
  for (const auto& c : cases) {
    TypeControllers(c.Typed);
    EXPECT_EQ(Controllers()->text().toStdString(), c.Shown) << c.Typed;
    EXPECT_TRUE(Note().contains(c.Note)) << c.Typed << ": " << Note().toStdString();
  }
  ASSERT_NE(SerialField(0), nullptr);
  EXPECT_EQ(SerialField(1), nullptr) << "one field a controller";
  QTest::keyClicks(SerialField(0), "SN-B");
  QTest::keyClick(SerialField(0), Qt::Key_Return);
  EXPECT_TRUE(Logged("Sequence Quick started on $02 unit SN-B"));
  ASSERT_TRUE(WaitFor([&] { return !SequenceVerdict(2).isEmpty(); }, 30s));
  EXPECT_TRUE(SequenceVerdict(1).isEmpty());
  const auto frames = FramesSeen();
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const auto& f) { return f.at(1) == 1; }))
      << "$01 is not in the run";

  // Once the run has ended, the speeds shown are the last answers, with their time, greyed.
  const auto* live = SequencePanel().findChild<QLabel*>("LblSequenceLive");
  EXPECT_TRUE(live->text().startsWith("last answers: $02")) << live->text().toStdString();
  EXPECT_TRUE(live->text().contains(QRegularExpression(" at \\d\\d:\\d\\d:\\d\\d$"))) << live->text().toStdString();
  EXPECT_TRUE(live->styleSheet().contains("gray"));
}

// The store chosen in the window takes the runs; a server URL with a password in it is refused, the choice kept.
TEST_F(SequencePanelFilling, TheRecordsStoreChosenTakesTheRuns)
{
  const std::string chosen = DataHome.Path() + "/bench/chosen.sqlite";
  ASSERT_TRUE(Extras().Sequence().SetStore(chosen));
  EXPECT_TRUE(Logged("Records go to " + chosen));
  EXPECT_FALSE(Extras().Sequence().SetStore("postgresql://ozmet:secret@plant/records"));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages.front().find("keep the server's password in ~/.pgpass"), std::string::npos) << Messages.front();
  Messages.clear();
  OpenSequence(QuickSequence("1.5", "1"));
  ScanUnit("SN-S");
  ASSERT_TRUE(WaitFor([&] { return !SequenceVerdict(1).isEmpty(); }, 30s));
  const std::vector<TUnitRun> runs = TRecordsStore(chosen).History("SN-S");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Verdict, "PASS");
  EXPECT_TRUE(StoredVerdicts("SN-S").empty()) << "not in the default store";
}

// A check that counts says what it counted, out of how many; the checks over the whole run (the link's) are in
// the panel as they are in the record.
TEST_F(SequencePanelFilling, CountsAndTheWholeRunsChecksAreShown)
{
  std::string text = QuickSequence("1.5", "1");
  text.replace(text.find("steps:"), 6, "checks: [missing: {max: 2, name: link}]\nsteps:");
  text.replace(text.find("name: held speed}"), 17, "name: held speed}, feedback");
  OpenSequence(text);
  ScanUnit("SN-A");
  ASSERT_TRUE(WaitFor([&] { return !SequenceVerdict(1).isEmpty(); }, 30s));
  EXPECT_TRUE(StepsShow("$01  feedback: feedback off: 0 of ", TSequenceSteps::ColResult, "PASS"));
  const auto* steps = SequencePanel().findChild<TSequenceSteps*>("TreeSequenceSteps");
  const QList<QTreeWidgetItem*> whole = steps->findItems("whole run", Qt::MatchExactly);
  ASSERT_EQ(whole.size(), 1);
  ASSERT_EQ(whole.front()->childCount(), 1);
  EXPECT_TRUE(whole.front()->child(0)->text(TSequenceSteps::ColStep).contains(
      QRegularExpression(R"(^\$01  link: missing or damaged: 0 of \d+ answers \(at most 2\)$)")))
      << whole.front()->child(0)->text(TSequenceSteps::ColStep).toStdString();
  EXPECT_EQ(whole.front()->child(0)->text(TSequenceSteps::ColResult), "PASS");
}

// The desktop's opener that fails (nothing to show HTML) or that is not there: said in the log and the panel.
TEST_F(SequencePanelFilling, AReportTheDesktopCannotOpenIsSaid)
{
  const struct {
    const char* Name;
    const char* Opener; // the opener's script; nullptr: none on the path
    const char* Said;
  } cases[] = {
      {"OpenerFails", "#!/bin/sh\nexit 4\n", "xdg-open ended with status 4"},
      {"NoOpener", nullptr, "xdg-open could not be started"},
  };
  OpenSequence(QuickSequence("1.5", "1"));
  ScanUnit("SN-A");
  // The verdict shows at once; the report is there to open once the run is stored.
  auto* button = SequencePanel().findChild<QPushButton*>("BtnSequenceReport");
  ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }, 30s));
  const std::string pathBefore = std::getenv("PATH");
  for (const auto& c : cases) {
    TTempDir bin;
    if (c.Opener) {
      std::ofstream(bin.Path() + "/xdg-open") << c.Opener;
      ::chmod((bin.Path() + "/xdg-open").c_str(), 0755);
    }
    ::setenv("PATH", bin.Path().c_str(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    const bool said = WaitFor([&] { return Logged(std::string("Report not opened: ") + c.Said); });
    ::setenv("PATH", pathBefore.c_str(), 1);
    EXPECT_TRUE(said) << c.Name;
    EXPECT_TRUE(Note().contains(c.Said)) << c.Name << ": " << Note().toStdString();
  }
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

} // namespace
