#pragma once
// The file slot of the MS-DOS conventions: file number 1, read as text or written as output,
// with the failure numbers of each mode. The run holds one; the packets are read apart from
// it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "dos/text.h"

namespace pelna {

/// A file the slot wrote, as it was when closed.
struct ClosedFile {
  std::string identity;  ///< the name it was found or created under
  FileFacts facts;
};

/// The ways the slot can hold a file.
enum class SlotMode { closed, readText, output };

/// File number 1. Every operation raises a failure instead of returning an error.
class FileSlot {
 public:
  explicit FileSlot(FileSystem& files) : files_(files) {}
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;

  /// Opens an existing file for reading as text (53, 76, 70, 75, 64, 55).
  void openForReading(const Text& name);
  /// Creates or empties a file for output (76, 75, 67, 64, 55).
  void openForOutput(const Text& name);
  /// Creates a new file for output; false, with nothing opened, when one of that name is
  /// already there (76, 75, 67, 64, 55).
  bool openForNewOutput(const Text& name);
  /// Writes out held-back output and closes the file (61, 57); nothing when closed.
  void close();
  /// Writes out held-back output, makes the file durable and closes it; what it was (61, 57).
  ClosedFile closeDurably();
  /// Closes without writing out anything more and without failing.
  void abandon();
  /// True while a file is open.
  bool isOpen() const { return mode_ != SlotMode::closed; }
  /// The mode the slot is in.
  SlotMode mode() const { return mode_; }

  /// Text: n bytes or failure 62.
  Text readBytes(long n);
  /// Text: consumes the next byte when it is `c`; true when it did.
  bool skipIfNext(char c);
  /// One item of a line-oriented text file (62 when the text is exhausted before it).
  Text readItem();
  /// Text: no byte left, or byte 26 next.
  bool atEnd();

  /// Writes the bytes of t into the output file, nothing added.
  void writeText(std::string_view t);
  /// Writes t and CR LF.
  void writeLine(std::string_view t);

  /// Deletes every file that the name (wildcards allowed) matches (53, 55, 75, 64).
  void deleteFile(const Text& name);
  /// True when an entry answers to the name.
  bool exists(const Text& name);
  /// Removes the entry answering to the name, closing it first when it is the open file.
  void removeEntry(const Text& name);

 private:
  void openIn(const Text& name, OpenMode how, SlotMode mode);
  void requireMode(SlotMode wanted, const char* operation) const;
  Text readQuotedItem();
  Text readPlainItem();
  int peekText();
  void nextText() { ++position_; }
  void writeOut(std::size_t n);
  void flushOutput();

  FileSystem& files_;
  std::unique_ptr<PlatformFile> file_;
  std::string identity_;
  SlotMode mode_ = SlotMode::closed;
  std::int64_t position_ = 1;  // 1-based position of the next byte
  std::string buffer_;          // reading: the text read ahead; output: up to 512 bytes held back
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

}  // namespace pelna
