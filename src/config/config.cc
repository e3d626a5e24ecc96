#include "config/config.h"

#include "dos/text_functions.h"

namespace pelna {

Text readConfigLine(FileSlot& file) {
  Text line;
  while (!file.atEnd()) {
    const Text byte = file.readBytes(1);
    if (byte[0] == '\n') return line;
    if (byte[0] == '\r') {
      file.skipIfNext('\n');
      return line;
    }
    appendText(line, byte);
  }
  return line;
}

Text nextConfigValue(FileSlot& file) {
  for (;;) {
    Text line = readConfigLine(file);
    if (line.empty() || line[0] != '\'') return line;
  }
}

SiteConfig readSiteConfig(FileSlot& file, const Text& name) {
  SiteConfig config;
  file.openForReading(name);
  config.netNumber = nextConfigValue(file);
  config.nodeNumber = nextConfigValue(file);
  config.pointNumber = nextConfigValue(file);
  config.userName = firstChars(nextConfigValue(file), 36);
  config.netmailDir = nextConfigValue(file);
  config.inboundDir = nextConfigValue(file);
  config.unpackCommand = nextConfigValue(file);
  file.close();
  return config;
}

}  // namespace pelna
