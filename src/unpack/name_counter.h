#pragma once
// The names packets are placed under in one run: their own when free, else the next free
// `p0000001.pkt`-style name from a running counter. A name already in the directory is
// never given: a packet there that no journal lists is counted as it is.

#include <string>
#include <unordered_set>

namespace pelna::unpack {

/// Hands out placement names; the directory is read once, into `existing`.
class NameCounter {
 public:
  /// `existing` holds the directory's names in lower case.
  explicit NameCounter(std::unordered_set<std::string> existing) : existing_(std::move(existing)) {}
  /// The name for a packet whose own name is `own` ("" for none): `own` unless it exists or
  /// this run placed it already, else the next counter name that neither exists nor was
  /// placed.
  std::string nameFor(const std::string& own);
  /// True when `nameFor` gave `name` in this run.
  bool placed(const std::string& name) const { return placed_.count(name) != 0; }
  /// Takes `name` as placed (also for a name that turned out to be in use on disk).
  void take(const std::string& name);
  /// How many counter names it has tried in all, given or skipped: its cost.
  unsigned long triedNames() const { return tried_; }

 private:
  std::unordered_set<std::string> existing_, placed_;
  unsigned long counter_ = 0, tried_ = 0;
};

}  // namespace pelna::unpack
