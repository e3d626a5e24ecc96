/*
 * Decides which history is read and which ignore patterns come with it. historyLocation tries its
 * sources in order and reaches the settings file last, through settingsDefaults. That reads the
 * whole file, has readAfterMailSettings check and split it, and then takes two of the values. A
 * file that breaks the rules ends in RefusedSettings, while a missing one just gives empty
 * defaults.
 */
#include "stats/history_location.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/failure.h"
#include "platform/whole_file.h"

namespace pelna {

namespace {

// The names pelna-after-mail knows (scripts/pelna-after-mail.in reads the same list).
constexpr std::array<std::string_view, 14> kSettingNames{
    "PELNA_DIR", "TOSSER",         "TOSSER_DIR", "TOSSER_CONFIG", "TOSSER_TMP",      "MIN_FREE_MB",  "LOG",
    "LOCK",      "LOCK_WAIT",      "TOSSER_SECONDS", "HISTORY",   "POST_STATS",      "POST_STATS_AREA",
    "QUIET_IGNORE",
};

bool knownName(std::string_view name) {
  for (const std::string_view known : kSettingNames) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

AfterMailSettings readAfterMailSettings(std::string_view bytes, const std::string& file) {
  AfterMailSettings settings;
  std::size_t number = 0;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    // Without an LF, lf is npos and substr takes all that is left, so a last line without a line
    // end still counts.
    std::string_view line = bytes.substr(0, lf);
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    ++number;
    // This comes before the blank test, so a line of a lone CR is noted in firstCrLine and then
    // skipped as blank.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      if (settings.firstCrLine == 0) settings.firstCrLine = number;
    }
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    // A blank before the name is refused too, as the first character must be A to Z. The missing
    // '=' has to be caught here, before `equals` is used to cut the line.
    if (line.front() < 'A' || line.front() > 'Z' || equals == std::string_view::npos) {
      throw RefusedSettings(file + ":" + std::to_string(number) + ": not a NAME=value line");
    }
    const std::string_view name = line.substr(0, equals);
    if (!knownName(name)) {
      throw RefusedSettings(file + ":" + std::to_string(number) + ": unknown setting " + std::string(name));
    }
    // Assigning lets a later line replace an earlier one. The cut is at the first '=', so LOG=a=b
    // gives the value a=b.
    settings.values[std::string(name)] = std::string(line.substr(equals + 1));
  }
  return settings;
}

std::vector<std::string> quietIgnorePatterns(std::string_view value) {
  std::vector<std::string> patterns;
  // "a, b,,c" gives a, b and c; an empty value gives no patterns.
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view pattern = value.substr(0, comma);
    while (!pattern.empty() && (pattern.front() == ' ' || pattern.front() == '\t')) pattern.remove_prefix(1);
    while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.remove_suffix(1);
    if (!pattern.empty()) patterns.emplace_back(pattern);
    if (comma == std::string_view::npos) return patterns;
    // Must follow the return above: npos + 1 wraps to 0, which would take nothing away and loop
    // for ever.
    value.remove_prefix(comma + 1);
  }
}

SettingsDefaults settingsDefaults(ExactFileSystem& files, const std::string& file, std::ostream& err) {
  std::optional<std::string> read;
  try {
    read = readWholeFileFollowing(files, file);
  } catch (const Failure&) {
    // A read failure becomes a refusal, so the caller has one kind of error to handle for a bad
    // settings file.
    throw RefusedSettings("cannot read the settings file " + file);
  }
  if (!read) return {};
  const std::string& bytes = *read;
  const AfterMailSettings settings = readAfterMailSettings(bytes, file);
  if (settings.firstCrLine != 0) {
    err << "pelna-stats: " << file << ":" << settings.firstCrLine
        << ": the line ends in a CR (DOS line ends); taken away from it and from every such line\n";
  }
  SettingsDefaults defaults;
  if (const auto history = settings.values.find("HISTORY"); history != settings.values.end()) {
    // An empty HISTORY= passes and means that no history is named.
    if (!history->second.empty() && history->second.front() != '/') {
      throw RefusedSettings(file + ": HISTORY must be an absolute path");
    }
    defaults.history = history->second;
  }
  if (const auto ignore = settings.values.find("QUIET_IGNORE"); ignore != settings.values.end()) {
    defaults.quietIgnore = quietIgnorePatterns(ignore->second);
  }
  return defaults;
}

SettingsDefaults historyLocation(ExactFileSystem& files, const std::string& option, const char* environment,
                                 const std::string& settingsFile, std::ostream& err) {
  // The settings file is not opened in this case or the next, so a fault in it cannot stop a run
  // that names its history.
  if (!option.empty()) return {option, {}};
  if (environment != nullptr && *environment != '\0') return {environment, {}};
  return settingsDefaults(files, settingsFile, err);
}

}  // namespace pelna
