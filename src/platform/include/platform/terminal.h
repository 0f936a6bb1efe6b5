#pragma once
// The user's display, standard output and keyboard, as the console and the
// end of a run see them.

#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/pending_output.h"

namespace qwk::platform {

// How the user of this system reads the manual page, for the usage text:
// the installed manual on POSIX, the MANUAL.txt shipped beside the .exe on
// Windows.
std::string_view manualHint();

// What became of a text written to standard output.
enum class TextWritten {
  whole,
  // The reader of the pipe has gone (a `head` that has read all it wanted):
  // nobody is left to read the rest, which is no fault of the output.
  readerGone,
  // Not all of it could be written for another reason (a full disk, the
  // file-size limit, an input/output error).
  failed,
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard output / input is the console (a terminal).
  virtual bool stdoutIsConsole() = 0;
  virtual bool stdinIsConsole() = 0;
  // Whether the console window belongs to this program alone, as when it was
  // started from a file manager rather than a shell: the window closes the
  // moment the program ends. Never so on a terminal a shell runs in.
  virtual bool consoleOwnedAlone() { return false; }
  // Whether a person can see the console and press a key there, so that a
  // key wait can end: not so for a console without a window (a program
  // started with CREATE_NO_WINDOW, as a scheduled task or a board's event
  // may start it) or with a hidden one. Always so on a terminal.
  virtual bool consoleSeen() { return true; }
  // Whether text for standard output is read as UTF-8 (the locale's
  // character set); otherwise it is shown in plain ASCII.
  virtual bool textIsUtf8() { return false; }

  // The display the console draws on: the terminal of standard output, or
  // the controlling terminal when standard output is redirected. Without
  // one (or on a terminal that cannot be drawn on) nothing is drawn: null.
  virtual Display* display() = 0;
  virtual void bell() = 0;

  // Standard output. Redirected, the bytes go as they are; a terminal that
  // cannot be drawn on is given the plain lines with every byte but CR and
  // LF shown as its code page 437 character, so that no byte of the data
  // acts on it as a control. A write waits for as long as the reader takes;
  // a failed one is noted (outputFailure) and the run goes on.
  virtual void writeStdout(std::string_view bytes) = 0;
  // Text of the program's own that holds no control byte but line ends
  // (help, a listing already in the locale's characters): written to
  // standard output as it is, terminal or not, as writeStdout writes, and
  // noted as writeStdout notes a failure.
  virtual TextWritten writeText(std::string_view text) = 0;
  // Bytes for standard output that the caller holds back in `pending` to
  // write them in blocks: while they are kept here, a signal that ends the
  // run writes out what `pending` publishes before the process ends. Null
  // before `pending` goes.
  virtual void keepPendingStdout(PendingOutput* pending) { (void)pending; }
  // Writes the first `count` bytes held in `pending` to standard output as
  // writeStdout writes them, and drops them from it; a signal that ends the
  // run meanwhile writes out each of the rest, and none of them twice.
  virtual void writePending(PendingOutput& pending, std::size_t count) {
    writeStdout(pending.view().substr(0, count));
    pending.drop(count);
    pending.compact();
  }
  // Why a write to standard output failed, the first time one did (a full
  // disk, the file-size limit, a reader gone): empty while none has.
  // Waiting for a reader is no failure: no byte is dropped for it.
  virtual std::string outputFailure() { return {}; }

  // The key wait: typed-ahead keys discarded, a short pause that does not
  // spin, the keys typed meanwhile discarded, one key read without echo.
  // While readKey waits, `redraw` is called each time the display has to be
  // drawn whole again (its size changed, the process was continued), and
  // the wait goes on; the key ends it at once.
  virtual void discardTypeahead() = 0;
  virtual void pause() = 0;
  virtual void readKey(const std::function<void()>& redraw) = 0;
};

}  // namespace qwk::platform
