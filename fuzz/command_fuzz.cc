// A command line in, its redirections and words out: the command that is run never keeps a
// redirection outside quotes, a redirection's file name holds no quote, and the words hold
// no quote and no blank that was not quoted.

#include <cstdint>
#include <string>

#include "command/interpreter.h"
#include "fuzz/fuzz_support.h"

namespace {

// True when `text` has a '>' or '<' outside double quotes.
bool redirectsOutsideQuotes(const std::string& text) {
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '>' || c == '<')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const pelna::command::CommandLine parsed = pelna::command::parseRedirections(line);
  FUZZ_CHECK(!redirectsOutsideQuotes(parsed.command));
  FUZZ_CHECK(parsed.input.find('"') == std::string::npos && parsed.output.find('"') == std::string::npos);
  FUZZ_CHECK(parsed.command.size() <= line.size());
  FUZZ_CHECK(!parsed.append || !parsed.output.empty() || line.find(">>") != std::string::npos);
  // Parsed again, the command has no redirection left to take.
  const pelna::command::CommandLine again = pelna::command::parseRedirections(parsed.command);
  FUZZ_CHECK(again.command == parsed.command && again.input.empty() && again.output.empty());

  const bool anyQuote = line.find('"') != std::string::npos;
  std::size_t letters = 0;
  for (const std::string& word : pelna::command::splitWords(line)) {
    FUZZ_CHECK(word.find('"') == std::string::npos);
    FUZZ_CHECK(anyQuote || (!word.empty() && word.find(' ') == std::string::npos));
    letters += word.size();
  }
  FUZZ_CHECK(letters <= line.size());
  return 0;
}
