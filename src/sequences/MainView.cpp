/*
 * Keeps the window's flags in state_ and the two values other threads touch in atomics, and merges
 * them in Snapshot; the Advanced page's captions are built from the names ON stored.
 */
#include "sequences/MainView.h"

namespace quorix {

MainState MainView::Snapshot() const {
  // The atomics win over state_'s copies: ShowVerdict and SetLamp store only lamp_, so
  // state_.LampColour can lag behind.
  MainState state = state_;
  state.EcuBusy = ecuBusy_.load();
  state.LampColour = lamp_.load();
  return state;
}

void MainView::SetLamp(Lamp lamp) {
  lamp_.store(lamp);
  // Only SetLamp tells the window; ShowVerdict stores the lamp without Changed().
  Changed();
}

void MainView::SetEcuBusy(bool busy) {
  ecuBusy_.store(busy);
  // Mirrored into state_ too, with no Changed() here.
  state_.EcuBusy = busy;
}

void MainView::ResetAdvancedButtons() {
  extFlashName_.clear();
  mcuName_.clear();
  state_.ExtFlashEnabled = state_.IntFlashEnabled = state_.SerialEnabled = false;
}

void MainView::ShowExternalFlash(const std::string& name) {
  extFlashName_ = name;
  state_.ExtFlashEnabled = true;
}

void MainView::ShowMicrocontroller(const std::string& name) {
  mcuName_ = name;
  state_.IntFlashEnabled = true;
}

void MainView::EnablePowered() {
  state_.EcuEnabled = true;
  state_.VccOnEnabled = false;
  state_.VccOffEnabled = true;
  state_.OptionsTabShown = false;
  state_.Edc16BulkEnabled = false;
}

AdvancedCaptions MainView::Captions(const Texts& texts) const {
  AdvancedCaptions captions;
  if (extFlashName_.empty()) {
    captions.ReadExt = texts.GetText(strings::ReadExternalFlash);
    captions.WriteExt = texts.GetText(strings::WriteExternalFlash);
  } else {
    captions.ReadExt = texts.GetText(strings::Read) + " " + extFlashName_;
    captions.WriteExt = texts.GetText(strings::Write) + " " + extFlashName_;
  }
  if (mcuName_.empty()) {
    captions.ReadInt = texts.GetText(strings::ReadInternalFlash);
    captions.WriteInt = texts.GetText(strings::WriteInternalFlash);
  } else {
    // With mcuName_ "MPC555/6" this gives the Read text, then " MPC555/6 Flash"; an empty name
    // keeps the generic caption.
    captions.ReadInt = texts.GetText(strings::Read) + " " + mcuName_ + " Flash";
    captions.WriteInt = texts.GetText(strings::Write) + " " + mcuName_ + " Flash";
  }
  return captions;
}

}  // namespace quorix
