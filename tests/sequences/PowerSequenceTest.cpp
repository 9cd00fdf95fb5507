// ON, OFF, the report handler and the command guards on virtual ECUs.

#include <algorithm>
#include <cstdio>

#include "identification/FamilyTable.h"
#include "sequences/FamilyTexts.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

using PowerSequenceTest = WindowRig;

// After identification ON logs the part, flash, family and info lines in this order and ends with
// "Ready..."; the memory commands and captions follow the identified chips, while OFF brings back
// the generic captions and the options tab.
TEST_F(PowerSequenceTest, IdentifiedEcuEnablesWhatItHasAndOffPutsEverythingBack) {
  Start("family-2");
  const std::size_t mark = ui_.Mark();
  ASSERT_EQ(On(), OnResult::Identified);
  const auto on = ui_.LogSince(mark);
  EXPECT_TRUE(InOrder(on, {"MPC555/6    Part Number: 0x30200800", "Flash Identified: Am29BL802C",
                           "Family Identified: EDC16 Audi VW", "Info ECU", "HW: 0281012113", "POWER ON", "Ready..."}));
  EXPECT_EQ(on.back(), "Ready...");
  MainState s = commands_->State();
  EXPECT_FALSE(s.VccOnEnabled);
  EXPECT_TRUE(s.VccOffEnabled && s.EcuEnabled && s.ExtFlashEnabled && s.IntFlashEnabled);
  EXPECT_EQ(s.SerialEnabled, usb_->SerialPresent);
  AdvancedCaptions captions = commands_->Captions();
  EXPECT_EQ(captions.ReadExt, "Read Am29BL802C");
  EXPECT_EQ(captions.WriteExt, "Write Am29BL802C");
  EXPECT_EQ(captions.ReadInt, "Read MPC555/6 Flash");
  EXPECT_EQ(captions.WriteInt, "Write MPC555/6 Flash");
  EXPECT_FALSE(s.OptionsTabShown);
  EXPECT_FALSE(s.Edc16BulkEnabled);
  EXPECT_TRUE(s.EncryptionIndicator);  // EDC16 wiring and the option on by default

  const std::size_t off = ui_.Mark();
  // Finish lets the OFF's work end; the log then gains exactly a blank line, "Wait Please" and
  // "POWER OFF".
  EXPECT_EQ(Finish(commands_->VccOff()), CommandResult::Ok);
  EXPECT_EQ(ui_.LogSince(off), (std::vector<std::string>{"", "Wait Please", "POWER OFF"}));
  s = commands_->State();
  EXPECT_TRUE(s.VccOnEnabled);
  EXPECT_FALSE(s.VccOffEnabled || s.EcuEnabled || s.ExtFlashEnabled || s.IntFlashEnabled || s.SerialEnabled);
  captions = commands_->Captions();
  EXPECT_EQ(captions.ReadExt, "Read External Flash");
  EXPECT_EQ(captions.WriteInt, "Write Internal Flash");
  EXPECT_TRUE(s.OptionsTabShown);
  EXPECT_TRUE(ui_.messages.empty());
}

// With family-32 wiring the indicator is off while powered; after OFF it shows the option again,
// which is on by default.
TEST_F(PowerSequenceTest, PlainWiringShowsNoEncryptionIndicatorWhilePowered) {
  Start("family-32");
  ASSERT_EQ(On(), OnResult::Identified);
  EXPECT_FALSE(commands_->State().EncryptionIndicator);
  Finish(commands_->VccOff());
  EXPECT_TRUE(commands_->State().EncryptionIndicator);  // back to the option itself
}

TEST_F(PowerSequenceTest, UnreleasedFamilyCarriesTheSuffix) {
  Start("family-69");
  ASSERT_EQ(On(), OnResult::Identified);
  EXPECT_TRUE(Contains(ui_.Log(), "Family Identified: Bmw (Moto) (In development)"));
}

// With no chooser set, On returns NoFamilyChosen, logs the unknown-family line, shows the warning
// and ends unpowered with the target not ready.
TEST_F(PowerSequenceTest, UnknownFamilyWithoutChoiceSwitchesOffSilently) {
  Start("mpc555-unknown");
  ASSERT_EQ(On(), OnResult::NoFamilyChosen);
  EXPECT_EQ(ui_.Log().back(), "Unknown family: please send the files to support@velmara.example");
  EXPECT_EQ(ui_.familyWarning,
            "Warning: Unknown ECU family. Please select a default ECU family and send the file at "
            "support@velmara.example");
  ASSERT_FALSE(ui_.familyItems.empty());
  // Each offered item must name a family from FindFamily whose MCU is the detected Mpc555.
  for (const FamilyChoice& item : ui_.familyItems) {
    const FamilyEntry* family = FindFamily(item.number);
    ASSERT_NE(family, nullptr) << item.text;
    EXPECT_EQ(family->mcu, McuPart::Mpc555) << item.text;
  }
  EXPECT_EQ(ui_.familyItems.front().text, "001  EDC16 Alfa Romeo - Fiat - Lancia");
  EXPECT_EQ(ui_.familyItems.front().number, 1u);
  const MainState s = commands_->State();
  EXPECT_TRUE(s.VccOnEnabled);
  EXPECT_FALSE(s.VccOffEnabled || s.EcuEnabled);
  EXPECT_FALSE(usb_->TargetReady);
}

// The chooser picks family 2 when offered, so On returns Assumed: only the ECU command and OFF are
// enabled, no "POWER ON" is logged, and usb_->Family becomes 2.
TEST_F(PowerSequenceTest, UnknownFamilyGoesOnAsTheChosenOne) {
  Start("mpc555-unknown");
  ui_.chooseFamily = [](const std::vector<FamilyChoice>& items) {
    for (const auto& item : items)
      if (item.number == 2) return item.number;
    return 0u;
  };
  ASSERT_EQ(On(), OnResult::Assumed);
  const auto log = ui_.Log();
  EXPECT_EQ(log.back(), "Assumed Family: EDC16 Audi VW");
  EXPECT_FALSE(Contains(log, "POWER ON"));
  const MainState s = commands_->State();
  EXPECT_TRUE(s.EcuEnabled && s.VccOffEnabled);
  EXPECT_FALSE(s.VccOnEnabled || s.ExtFlashEnabled || s.IntFlashEnabled || s.SerialEnabled);
  EXPECT_EQ(usb_->Family, 2u);
}

// In the choice list the suffix follows two spaces, while the log line in
// UnreleasedFamilyCarriesTheSuffix has one.
TEST_F(PowerSequenceTest, FamilyChoiceItemsName) {
  const auto items = FamilyChoiceItems(McuPart::Mpc561, texts_);
  const auto bmw = std::find_if(items.begin(), items.end(), [](const FamilyChoice& item) { return item.number == 69; });
  ASSERT_NE(bmw, items.end());
  EXPECT_EQ(bmw->text, "069  Bmw (Moto)  (In development)");
  // Every item's number is the one its text shows.
  for (const FamilyChoice& item : items) {
    char digits[8];
    // "%03u" pads to three digits, so 69 becomes "069"; the text must start with these digits and
    // two spaces.
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(item.number));
    EXPECT_EQ(item.text.substr(0, 5), std::string(digits) + "  ") << item.text;
  }
}

// Each profile fails either at identification or at readiness; both end with the E14 line, ON
// enabled again and the ECU command disabled.
TEST_F(PowerSequenceTest, FailurePathsSwitchOff) {
  for (const char* profile : {"unknown-part", "not-mpc500", "mpc561-noflash"}) {
    Start(profile);
    const OnResult result = On();
    EXPECT_TRUE(result == OnResult::NotIdentified || result == OnResult::NotReady) << profile;
    EXPECT_EQ(ui_.Log().back(), "Power error or communication error (E14)") << profile;
    EXPECT_TRUE(commands_->State().VccOnEnabled) << profile;
    EXPECT_FALSE(commands_->State().EcuEnabled) << profile;
  }
}

// For the truck family OFF shows exactly one message, beginning with the warning to turn off the
// ECU.
TEST_F(PowerSequenceTest, OffAfterTheTruckWarnsToUnplug) {
  Start("family-131");
  ASSERT_EQ(On(), OnResult::Identified);
  Finish(commands_->VccOff());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].rfind("Warning: Turn off the ECU.", 0), 0u);
}

// OFF before ON is NotEnabled and adds the only message; ClearScreen works while unpowered, and a
// second ON after identification is NotEnabled.
TEST_F(PowerSequenceTest, CommandsGuardTheirFlags) {
  Start("family-2");
  EXPECT_EQ(Finish(commands_->VccOff()), CommandResult::NotEnabled);
  EXPECT_EQ(commands_->ClearScreen(), CommandResult::Ok);
  EXPECT_EQ(ui_.messages, (std::vector<std::string>(1, "Button not enabled!")));
  ASSERT_EQ(On(), OnResult::Identified);
  EXPECT_EQ(On(), OnResult::NotEnabled);
}

// One report: the text handed to ReportHandler, the line expected in the log, the lamp afterwards,
// and whether the automatic OFF timer starts.
struct ReportCase {
  const char* text;
  const char* line;  // nullptr: nothing logged
  Lamp lamp;
  bool timer;
};

TEST_F(PowerSequenceTest, ReportHandlerColoursAndLocalises) {
  Start("family-2");
  // Only "ok" or "failed", after trimming and in any case, are turned into Ok or Failed, set green
  // or red and start the timer; other text is logged as is and leaves the lamp alone, so the Red
  // after "FAILED  " carries over, and empty text logs nothing.
  const ReportCase cases[] = {
      {" ok ", "Ok", Lamp::Green, true},          {"OK", "Ok", Lamp::Green, true},
      {"Failed", "Failed", Lamp::Red, true},      {"FAILED  ", "Failed", Lamp::Red, true},
      {"Reading Block at: 0x00800000", "Reading Block at: 0x00800000", Lamp::Red, false},
      {"", nullptr, Lamp::Red, false},            {"OKAY", "OKAY", Lamp::Red, false},
  };
  for (const ReportCase& c : cases) {
    // The first argument is 0 here; both progress values, 42 and 7, must come back unchanged in
    // the action.
    const ReportAction action = commands_->ReportHandler(0, 42, 7, c.text);
    EXPECT_EQ(action.progress, 42u);
    EXPECT_EQ(action.progress2, 7u);
    EXPECT_EQ(action.line.has_value(), c.line != nullptr) << c.text;
    if (c.line) {
      EXPECT_EQ(*action.line, c.line);
    }
    EXPECT_EQ(commands_->State().LampColour, c.lamp) << c.text;
    EXPECT_EQ(action.startVccOffTimer, c.timer) << c.text;
  }

  // A second MainCommands uses the same simulator device and settings, but with Texts loaded for
  // language 2 from the source tree; ui_ serves as both of its hosts.
  Texts italian(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", 2);
  TUsb2bdm usb(sim_->Device(), sim_->HostClock(), italian);
  MainCommands localised(usb, settings_, ui_, ui_);
  // The Italian file's s0 and s1, spelled out: a file that failed to load would give "Failed".
  EXPECT_EQ(localised.ReportHandler(0, 0, 0, "OK").line, "Ok");
  EXPECT_EQ(localised.ReportHandler(0, 0, 0, "FAILED").line, "Fallito");
}

// The first ClearScreen is refused by the No and keeps the log; the second clears it, leaving only
// the firmware line with the serial number.
TEST_F(PowerSequenceTest, ClearScreenAsksThenLeavesTheFirmwareLine) {
  Start("family-2");
  ui_.answers = {false, true};
  EXPECT_EQ(commands_->ClearScreen(), CommandResult::Cancelled);
  EXPECT_FALSE(ui_.Log().empty());
  EXPECT_EQ(commands_->ClearScreen(), CommandResult::Ok);
  EXPECT_EQ(ui_.questions.back(), "Warning: This will clear the screen. Continue?");
  ASSERT_EQ(ui_.Log().size(), 1u);
  EXPECT_EQ(ui_.Log()[0].rfind("Firmware Revision: V.", 0), 0u);
  EXPECT_NE(ui_.Log()[0].find("    SN: "), std::string::npos);
}

// Each option setter writes the setting for the current user at once and changes the options
// handed to jobs; the default for the encryption option is "1".
TEST_F(PowerSequenceTest, OptionsAreStoredAndReachTheJobs) {
  Start("family-2");
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Cript"), "1");
  EXPECT_TRUE(commands_->JobOptions().edc16View);
  commands_->SetEdc16Cript(false);
  EXPECT_FALSE(commands_->JobOptions().edc16View);
  EXPECT_FALSE(commands_->State().EncryptionIndicator);
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Cript"), "0");
  // The setting stores "60" here, not the 70 passed in.
  commands_->SetUsbSpeed(70);
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Interleave"), "60");
  commands_->SetBulkErase(true);
  EXPECT_TRUE(commands_->JobOptions().bulkErase);
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Bulk"), "1");
}

// The machine-wide ImageUpDir, with its spaces trimmed, replaces the read folders for bin, mpc and
// e2p files; ECU files are still read from dir_/KTR, and the write folders stay under dir_.
TEST_F(PowerSequenceTest, MachineWideImageFoldersOverrideAllButEcuFiles) {
  settings_.SetMachineText("ImageUpDir", "  /srv/up  ");
  Start("family-2");
  const FileDirectories& dirs = commands_->Files().Directories();
  EXPECT_EQ(dirs.binRead, "/srv/up");
  EXPECT_EQ(dirs.mpcRead, "/srv/up");
  EXPECT_EQ(dirs.e2pRead, "/srv/up");
  EXPECT_EQ(dirs.ktrRead, dir_ / "KTR");
  EXPECT_EQ(dirs.binWrite, dir_ / "BIN");
}

}  // namespace
}  // namespace quorix::testing
