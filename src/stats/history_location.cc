/*
 * Finds the history's path by taking the first non-empty source in order; the settings file is
 * opened only when the option and the environment give nothing.
 */
#include "stats/history_location.h"

#include <fstream>

namespace pelna {

std::string historySetting(const std::string& settingsFile) {
  std::ifstream in(settingsFile);
  std::string line, value;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The name must start the line, so indented or commented lines do not count. A later HISTORY=
    // replaces an earlier one, even with nothing.
    if (line.rfind("HISTORY=", 0) == 0) value = line.substr(8);
  }
  return value;
}

std::string historyLocation(const std::string& option, const char* environment, const std::string& settingsFile) {
  if (!option.empty()) return option;
  if (environment != nullptr && *environment != '\0') return environment;
  return historySetting(settingsFile);
}

}  // namespace pelna
