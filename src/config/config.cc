#include "config/config.h"

#include "dos/text_functions.h"

namespace pelna {

namespace {

Text readLineEnded(FileSlot& file, ConfigLineEnd& end) {
  Text line;
  while (!file.atEnd()) {
    const Text byte = file.readBytes(1);
    if (byte[0] == '\n') {
      end = ConfigLineEnd::lf;
      return line;
    }
    if (byte[0] == '\r') {
      end = file.skipIfNext('\n') ? ConfigLineEnd::crLf : ConfigLineEnd::cr;
      return line;
    }
    appendText(line, byte);
  }
  end = ConfigLineEnd::endOfText;
  return line;
}

}  // namespace

Text readConfigLine(FileSlot& file) {
  ConfigLineEnd end;
  return readLineEnded(file, end);
}

Text nextConfigValue(FileSlot& file) {
  for (;;) {
    Text line = readConfigLine(file);
    if (line.empty() || line[0] != '\'') return line;
  }
}

std::array<ConfigValue, 7> readConfigValues(FileSlot& file, const Text& name) {
  std::array<ConfigValue, 7> values;
  file.openForReading(name);
  int lineNumber = 0;
  for (ConfigValue& value : values) {
    while (!file.atEnd()) {
      ++lineNumber;
      Text line = readLineEnded(file, value.end);
      if (!line.empty() && line[0] == '\'') continue;
      value.text = std::move(line);
      value.lineNumber = lineNumber;
      value.given = true;
      break;
    }
  }
  file.close();
  return values;
}

SiteConfig siteConfigFrom(const std::array<ConfigValue, 7>& values) {
  return {values[0].text,
          values[1].text,
          values[2].text,
          firstChars(values[3].text, static_cast<long>(kUserNameLimit)),
          values[4].text,
          values[5].text,
          values[6].text};
}

SiteConfig readSiteConfig(FileSlot& file, const Text& name) { return siteConfigFrom(readConfigValues(file, name)); }

}  // namespace pelna
