#pragma once
// The names the unpacker gives its own files: a run's token in the mail directory
// (`.pelna-unpack.RUN`), its stage files there (`.pelna-unpack.RUN.RANDOM`) and its private
// directories under TMPDIR (`pelna-unpack.RUN.RANDOM`), RUN and RANDOM 16 lower-case hex
// digits each. None has an 8.3 form, so pelna never lists one.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelna::maildir {

/// The prefixes of the stage files (and the runs' tokens) in the mail directory and of the
/// private directories.
inline constexpr std::string_view kStagePrefix = ".pelna-unpack.";
inline constexpr std::string_view kPrivatePrefix = "pelna-unpack.";

/// 16 lower-case hex digits for 64 bits, the highest first.
std::string hex16(std::uint64_t bits);

/// A run's token name for its id.
std::string tokenName(std::string_view run);
/// A stage file's name: the run's id and 16 random hex digits.
std::string stageName(std::string_view run, std::string_view random);
/// A private directory's name: the run's id and 16 random hex digits.
std::string privateName(std::string_view run, std::string_view random);

/// The run id (16 hex digits) in a stage file's or private directory's name
/// (`<prefix><16 hex>.<16 hex>`), or "" when the name is not of that form.
std::string ownerOf(std::string_view name, std::string_view prefix);

/// The run id in a run's token name (`.pelna-unpack.<16 hex>`), or "".
std::string tokenOwner(std::string_view name);

}  // namespace pelna::maildir
