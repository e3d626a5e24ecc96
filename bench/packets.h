#pragma once
// The benchmarks' packets: messages of 200 B to 4 KiB of text spread over a number of areas.

#include <random>
#include <string>

namespace pelna::bench {

inline std::string message(const std::string& to, const std::string& text) {
  std::string m("\x02\x00\x01\x00\x64\x00\x9c\x13\x9c\x13\x00\x00\x00\x00", 14);
  m += std::string("07 Mar 95  14:05:09") + '\0';
  m += to + '\0' + "Some Sender" + '\0' + "Some subject line" + '\0' + text + '\0';
  return m;
}

/// A packet of `messages` messages of 200 B to 4 KiB of text spread over `areas` areas; with
/// `distinctMsgids`, each message's MSGID is its own (else all of them share one).
inline std::string makePacket(int messages, int areas, unsigned seed, bool distinctMsgids = false) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> size(200, 4096), area(0, areas - 1), who(0, 19);
  std::string p(58, 'H');
  for (int i = 0; i < messages; ++i) {
    const std::string serial = distinctMsgids ? std::to_string(seed) + "x" + std::to_string(i) : "1234abcd";
    std::string text = "AREA:AREA." + std::to_string(area(rng)) + "\r\x01MSGID: 2:5020/1 " + serial + "\r";
    const int want = size(rng);
    while (static_cast<int>(text.size()) < want) text += "Some quoted text of a message, about sixty characters long.\r";
    text.resize(static_cast<std::size_t>(want));
    p += message(who(rng) == 0 ? "Jane Doe" : "All", text);
  }
  return p + std::string(2, '\0');
}

/// A packet of `messages` messages of 200 B to 4 KiB of random words (of a-z), which
/// deflate packs about 1.8 to 1, as it packs real mail.
inline std::string makeWordPacket(int messages, int areas, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> size(200, 4096), area(0, areas - 1), who(0, 19), letter(0, 25), length(2, 9);
  std::string p(58, 'H');
  for (int i = 0; i < messages; ++i) {
    std::string text = "AREA:AREA." + std::to_string(area(rng)) + "\r\x01MSGID: 2:5020/1 1234abcd\r";
    const auto want = static_cast<std::size_t>(size(rng));
    while (text.size() < want) {
      for (int k = length(rng); k > 0; --k) text.push_back(static_cast<char>('a' + letter(rng)));
      text.push_back(text.size() % 70 < 8 ? '\r' : ' ');
    }
    text.resize(want);
    p += message(who(rng) == 0 ? "Jane Doe" : "All", text);
  }
  return p + std::string(2, '\0');
}

}  // namespace pelna::bench
