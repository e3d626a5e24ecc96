#include "dos_io/file_slot.h"

#include <algorithm>

#include "dos/dos_name.h"
#include "dos/failure.h"

namespace pelna {

namespace {
constexpr std::size_t kTextBuffer = 512;
// Text is read ahead in blocks of this size: a listing of years of reports is megabytes.
constexpr std::size_t kTextReadBlock = 64 * 1024;
constexpr int kEnd = -1;

// A byte that an unquoted item takes as it is: not a separator, a line's end, NUL or the
// end-of-file byte 26.
bool isPlainItemByte(char c) { return c != ',' && c != '\r' && c != '\n' && c != '\0' && c != 26; }
}  // namespace

void FileSlot::openIn(const Text& name, OpenMode how, SlotMode mode) {
  if (isOpen()) raiseFailure(kFileAlreadyOpen, "opening " + name);
  checkDosName(name);
  file_ = files_.open(name, how, identity_);
  mode_ = mode;
  position_ = 1;
  buffer_.clear();
  bufferStart_ = 0;
}

void FileSlot::openForReading(const Text& name) { openIn(name, OpenMode::read, SlotMode::readText); }
void FileSlot::openForOutput(const Text& name) { openIn(name, OpenMode::output, SlotMode::output); }
bool FileSlot::openForNewOutput(const Text& name) {
  try {
    openIn(name, OpenMode::newOutput, SlotMode::output);
  } catch (const Failure& failure) {
    if (failure.failureNumber != kFileAlreadyExists) throw;
    return false;
  }
  return true;
}

void FileSlot::writeOut(std::size_t n) {
  // When the write fails, what still waits is dropped too: written after the missing bytes
  // it would only garble the file.
  const std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  try {
    file_->write(out.data(), out.size());
  } catch (const Failure&) {
    buffer_.clear();
    throw;
  }
}

void FileSlot::flushOutput() {
  // In the reading modes the buffer holds file contents, which must not be written back.
  if (mode_ == SlotMode::output && !buffer_.empty()) writeOut(buffer_.size());
}

void FileSlot::close() {
  if (!isOpen()) return;
  try {
    flushOutput();
  } catch (...) {
    // A failed flush still releases the file, so the slot can be opened again after the failure.
    abandon();
    throw;
  }
  file_->close();
  file_.reset();
  mode_ = SlotMode::closed;
  identity_.clear();
}

ClosedFile FileSlot::closeDurably() {
  if (!isOpen()) raiseFailure(kBadFileNameOrNumber, "closing with no open file");
  ClosedFile closed;
  try {
    flushOutput();
    file_->sync();
    closed = {identity_, file_->facts()};
  } catch (...) {
    abandon();
    throw;
  }
  close();
  return closed;
}

// Works on a closed slot too, and drops waiting output. A failure while closing is swallowed,
// since callers use this to clean up.
void FileSlot::abandon() {
  if (file_) {
    try {
      file_->close();
    } catch (const Failure&) {
    }
  }
  file_.reset();
  buffer_.clear();
  mode_ = SlotMode::closed;
  identity_.clear();
}

int FileSlot::peekText() {
  const auto offset = static_cast<std::uint64_t>(position_ - 1);
  if (offset < bufferStart_ || offset >= bufferStart_ + buffer_.size()) {
    buffer_.resize(kTextReadBlock);
    const std::size_t got = file_->readAt(offset, buffer_.data(), kTextReadBlock);
    buffer_.resize(got);
    bufferStart_ = offset;
    if (got == 0) return kEnd;
  }
  const auto c = static_cast<unsigned char>(buffer_[offset - bufferStart_]);
  return c == 26 ? kEnd : c;
}

void FileSlot::requireMode(SlotMode wanted, const char* operation) const {
  if (mode_ == wanted) return;
  // Reading an output file, or writing one opened for reading, is a bad file mode; any
  // other operation on the wrong slot is a bad file number.
  const bool otherWay = wanted == SlotMode::output ? isOpen() : mode_ == SlotMode::output;
  raiseFailure(otherWay ? kBadFileMode : kBadFileNameOrNumber, operation);
}

bool FileSlot::atEnd() {
  if (mode_ == SlotMode::output) raiseFailure(kBadFileMode, "end test on an output file");
  if (mode_ != SlotMode::readText) raiseFailure(kBadFileNameOrNumber, "end test with no open file");
  return peekText() == kEnd;
}

Text FileSlot::readBytes(long n) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "readBytes");
  requireMode(SlotMode::readText, "readBytes");
  Text out;
  out.reserve(static_cast<std::size_t>(std::min<long>(n, kTextLimit)));
  for (long k = 0; k < n; ++k) {
    const int c = peekText();
    if (c == kEnd) raiseFailure(kInputPastEndOfFile, "readBytes");
    appendByte(out, static_cast<char>(c));
    nextText();
  }
  return out;
}

bool FileSlot::skipIfNext(char c) {
  requireMode(SlotMode::readText, "readBytes");
  if (peekText() != static_cast<unsigned char>(c)) return false;
  nextText();
  return true;
}

Text FileSlot::readItem() {
  requireMode(SlotMode::readText, "readItem");
  while (peekText() == ' ') nextText();
  const int c = peekText();
  if (c == kEnd) raiseFailure(kInputPastEndOfFile, "readItem");
  if (c == '"') {
    nextText();
    return readQuotedItem();
  }
  return readPlainItem();
}

Text FileSlot::readQuotedItem() {
  Text item;
  // Commas and line ends inside the quotes belong to the item; a missing closing quote lets it run
  // to the end of the text.
  for (int c; (c = peekText()) != kEnd;) {
    nextText();
    if (c == '"') break;
    appendByte(item, static_cast<char>(c));
  }
  // Blanks up to the separator go, and so does the separator: a comma or a line end.
  while (peekText() == ' ') nextText();
  // For "a,b" in quotes followed by a blank and a comma, all of it is consumed and a,b returned.
  // Any other byte here stays for the next read.
  const int c = peekText();
  if (c == ',') {
    nextText();
  } else if (c == '\r') {
    nextText();
    if (peekText() == '\n') nextText();
  }
  return item;
}

Text FileSlot::readPlainItem() {
  Text item;
  bool afterLineFeed = false;
  for (int c; (c = peekText()) != kEnd;) {
    // The bytes the item takes as they are go in at once, as far as the buffer holds them
    // and the text's limit allows; the byte after them is taken as always.
    if (isPlainItemByte(static_cast<char>(c)) && item.size() < kTextLimit) {
      const std::size_t at = static_cast<std::size_t>(position_ - 1) - bufferStart_;
      std::size_t n = 0;
      const std::size_t room = std::min(buffer_.size() - at, kTextLimit - item.size());
      while (n < room && isPlainItemByte(buffer_[at + n])) ++n;
      item.append(buffer_, at, n);
      position_ += static_cast<std::int64_t>(n);
      afterLineFeed = false;
      continue;
    }
    nextText();
    if (c == ',') break;
    if (c == '\r') {
      // A CR right after a line feed does not end the item; any other ends it, with its LF.
      if (afterLineFeed) {
        afterLineFeed = false;
        continue;
      }
      if (peekText() == '\n') nextText();
      break;
    }
    afterLineFeed = c == '\n';
    if (c == '\n' || c == 0) continue;
    appendByte(item, static_cast<char>(c));
  }
  const auto first = item.find_first_not_of('\t');
  item.erase(0, first == Text::npos ? item.size() : first);
  const auto last = item.find_last_not_of(' ');
  item.erase(last == Text::npos ? 0 : last + 1);
  return item;
}

void FileSlot::writeText(std::string_view t) {
  requireMode(SlotMode::output, "write");
  // With 1,300 bytes waiting, 1,024 are written and 276 stay.
  buffer_.append(t);
  // Whole 512-byte blocks go out; the rest waits in the buffer.
  if (buffer_.size() >= kTextBuffer) writeOut(buffer_.size() - buffer_.size() % kTextBuffer);
}

void FileSlot::writeLine(std::string_view t) {
  writeText(t);
  writeText("\r\n");
}

void FileSlot::deleteFile(const Text& name) {
  checkDosName(name);
  const std::vector<std::string> found = files_.match(name);
  if (found.empty()) raiseFailure(kFileNotFound, "deleting " + name);
  for (const std::string& identity : found) {
    // Each match is tested just before its own removal, so matches ahead of the open file are
    // already gone when this is raised.
    if (isOpen() && identity == identity_) raiseFailure(kFileAlreadyOpen, "deleting the open file " + name);
    files_.remove(identity);
  }
}

bool FileSlot::exists(const Text& name) { return files_.exists(name); }

void FileSlot::removeEntry(const Text& name) {
  if (isOpen()) {
    const auto found = files_.match(name);
    // Identities are compared because `name` may be spelled differently from the one used to open
    // the file. Waiting output is dropped, as the entry is about to go.
    if (std::find(found.begin(), found.end(), identity_) != found.end()) abandon();
  }
  files_.removeName(name);
}

}  // namespace pelna
