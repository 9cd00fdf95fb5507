// Takes file numbers from the settings file QUORIX_SETTINGS names, as Read ECU does, and prints
// each on its own line: several of these at once show whether two programs ever get the same one.
// Usage: quorix_settings_counter COUNT

#include <cstdlib>
#include <iostream>
#include <string>

#include "qtsettings/QtSettingsStore.h"
#include "ecufile/FileIdentity.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorix_settings_counter COUNT\n";
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const auto settings = quorix::OpenSettingsStore();
  for (int i = 0; i < count; ++i) std::cout << quorix::NextFileNumber(*settings) << '\n';
  return 0;
}
