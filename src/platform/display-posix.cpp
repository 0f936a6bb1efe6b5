// The display on a POSIX terminal: the cells drawn with the control
// sequences terminfo gives for the terminal's type (plain ECMA-48 for a type
// it does not know, or when the terminfo library cannot be loaded), cut to
// the terminal's size as TIOCGWINSZ reports it and read again after every
// change of size. Each frame goes to the terminal in one write; what a stop
// or a terminating signal must write to hand the terminal back is left with
// the terminal's signal handlers.

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "text/ansi_codes.h"
#include "text/terminal_encoder.h"
#include "terminal_state-posix.h"

// term.h defines a macro for every capability name (bell, columns, lines,
// ...); the ones that clash with names here go again.
#include <term.h>
#undef bell
#undef columns
#undef lines

namespace qwk::platform {

namespace {

constexpr int kTerminfoOk = 0;  // setupterm's OK

// The system's terminfo library, loaded only when a display is opened: a run
// that draws nothing never pays for loading it. Each entry point has the
// type <term.h> declares for it. Move-only; the library is in use for as
// long as the object that loaded it lives. Closing it leaves it mapped
// (RTLD_NODELETE) until the process ends, which unmaps everything at once:
// unloading it on its own cost the end of a run about 25 us.
class Terminfo {
 public:
  Terminfo() : library_(::dlopen(QWK_TERMINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (library_ == nullptr) return;
    if (!(find(setupterm, "setupterm") && find(setCurterm, "set_curterm") &&
          find(delCurterm, "del_curterm") && find(tigetstr, "tigetstr") &&
          find(tigetnum, "tigetnum") && find(tigetflag, "tigetflag") && find(tparm, "tparm")))
      library_.reset();
  }
  bool loaded() const { return library_ != nullptr; }

  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::set_curterm) setCurterm = nullptr;
  decltype(&::del_curterm) delCurterm = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::tigetnum) tigetnum = nullptr;
  decltype(&::tigetflag) tigetflag = nullptr;
  decltype(&::tparm) tparm = nullptr;

 private:
  template <typename Function>
  bool find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(library_.get(), name));
    return function != nullptr;
  }
  struct Unload {
    void operator()(void* library) const { ::dlclose(library); }
  };
  std::unique_ptr<void, Unload> library_;
};

// Padding ($<5>, $<2*/>) is a delay for real terminals of old; the bytes go
// out without it.
std::string withoutPadding(const char* text) {
  std::string result;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && (std::strchr("0123456789.*/", *end) != nullptr)) ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    result += *p;
  }
  return result;
}

// What the display uses of a terminal's description, as the library holds
// it: its strings live until the description is deleted.
enum StringCapability {
  kCup,
  kSetaf,
  kSetab,
  kClear,
  kSgr0,
  kBold,
  kBlink,
  kCivis,
  kCnorm,
  kStrings
};
constexpr const char* kStringNames[kStrings] = {"cup",  "setaf", "setab", "clear", "sgr0",
                                                "bold", "blink", "civis", "cnorm"};
struct Description {
  std::array<const char*, kStrings> strings{};
  int colours = 0;
  bool autoMargins = false;
  bool newlineGlitch = false;
};

// The terminfo library does not check its own requests for memory: when
// one is refused it reads through the null pointer it got (the system's
// version 6.4 does so in setupterm and in the first tigetstr). A fault while it reads the
// terminal's description ends only that reading, back to its start; the
// terminal is then one whose description could not be had. The way back is
// the one state the handler needs; it is set only during the reading.
sigjmp_buf* backFromTerminfo = nullptr;

void leaveTerminfo(int signal) {
  // A fault from anywhere else ends the program as it would have.
  if (backFromTerminfo == nullptr) {
    ::signal(signal, SIG_DFL);
    return;
  }
  siglongjmp(*backFromTerminfo, 1);
}

// Reads the description of `term` for the terminal on `fd`; false when it
// has none, or when the library faulted while reading it. Between the jump
// point and the jump back only the library's calls run, on objects without
// destructors, so that nothing is skipped.
bool readDescription(const Terminfo& terminfo, const char* term, int fd, Description& description) {
  struct sigaction leave {};
  leave.sa_handler = leaveTerminfo;
  sigemptyset(&leave.sa_mask);
  struct sigaction before {};
  if (::sigaction(SIGSEGV, &leave, &before) != 0) return false;
  sigjmp_buf back;
  volatile bool read = false;
  if (sigsetjmp(back, 1) == 0) {
    backFromTerminfo = &back;
    int error = 0;
    if (terminfo.setupterm(term, fd, &error) == kTerminfoOk) {
      for (int name = 0; name < kStrings; ++name)
        description.strings[name] = terminfo.tigetstr(kStringNames[name]);
      description.colours = terminfo.tigetnum("colors");
      description.autoMargins = terminfo.tigetflag("am") > 0;
      description.newlineGlitch = terminfo.tigetflag("xenl") > 0;
      read = true;
    }
  }
  backFromTerminfo = nullptr;
  ::sigaction(SIGSEGV, &before, nullptr);
  return read;
}

std::string stringCapability(const Description& description, StringCapability name) {
  const char* value = description.strings[name];
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// A capability with parameters, and the expansions of it made so far: tparm
// reads the capability anew on every call (some 2,400 instructions), while
// the frames ask for the same few moves and colours again and again. One
// that may keep values from call to call (variables, %P and %g) is expanded
// every time.
struct Parameterised {
  explicit Parameterised(std::string capability)
      : text(std::move(capability)),
        repeatable(text.find("%P") == std::string::npos && text.find("%g") == std::string::npos) {}
  std::string text;
  bool repeatable;
  std::map<std::pair<long, long>, std::string> made;
};

// Enough for every move and colour of a frame; past it, expansions are made
// each time, so that memory stays bounded.
constexpr std::size_t kMostExpansionsKept = 512;

class TerminfoCodes final : public text::TerminalCodes {
 public:
  // The capabilities of the terminal setupterm loaded. The library stays
  // for tparm.
  TerminfoCodes(Terminfo terminfo, const Description& description)
      : terminfo_(std::move(terminfo)),
        cup_(stringCapability(description, kCup)),
        setaf_(stringCapability(description, kSetaf)),
        setab_(stringCapability(description, kSetab)) {
    clear = withoutPadding(stringCapability(description, kClear).c_str());
    resetColours = withoutPadding(stringCapability(description, kSgr0).c_str());
    bold = withoutPadding(stringCapability(description, kBold).c_str());
    blink = withoutPadding(stringCapability(description, kBlink).c_str());
    hideCursor = withoutPadding(stringCapability(description, kCivis).c_str());
    showCursor = withoutPadding(stringCapability(description, kCnorm).c_str());
    colours = std::max(description.colours, 0);
    bottomRightScrolls = description.autoMargins && !description.newlineGlitch;
    // Everything is copied out; no terminfo state is kept.
    terminfo_.delCurterm(terminfo_.setCurterm(nullptr));
  }
  bool drawable() const { return !cup_.text.empty(); }

  std::string moveTo(int row, int column) const override {
    return expand(cup_, row - 1, column - 1);
  }
  std::string foreground(int colour) const override { return colourCode(setaf_, colour); }
  std::string background(int colour) const override { return colourCode(setab_, colour); }

 private:
  std::string colourCode(Parameterised& capability, int colour) const {
    if (colour < 0 || colour >= colours) return {};
    return expand(capability, colour, 0);
  }
  std::string expand(Parameterised& capability, long first, long second) const {
    if (capability.text.empty()) return {};
    if (!capability.repeatable) return tparm(capability.text, first, second);
    auto found = capability.made.find({first, second});
    if (found != capability.made.end()) return found->second;
    std::string expansion = tparm(capability.text, first, second);
    if (capability.made.size() < kMostExpansionsKept)
      capability.made.emplace(std::pair{first, second}, expansion);
    return expansion;
  }
  std::string tparm(const std::string& capability, long first, long second) const {
    std::string text = capability;  // tparm's parameter is not const everywhere
    const char* result = terminfo_.tparm(text.data(), first, second);
    return result == nullptr ? std::string() : withoutPadding(result);
  }

  Terminfo terminfo_;
  // The expansions made are kept by the const calls that make them.
  mutable Parameterised cup_;
  mutable Parameterised setaf_;
  mutable Parameterised setab_;
};

// Loads the terminal type's codes; empty when it cannot be drawn on.
std::unique_ptr<text::TerminalCodes> loadCodes(const char* term, int fd) {
  Terminfo terminfo;
  Description description;
  if (!terminfo.loaded() || !readDescription(terminfo, term, fd, description))
    return std::make_unique<text::AnsiCodes>(8, true);
  auto codes = std::make_unique<TerminfoCodes>(std::move(terminfo), description);
  if (!codes->drawable()) return nullptr;
  return codes;
}

class PosixDisplay final : public Display {
 public:
  PosixDisplay(TerminalState& terminal, std::unique_ptr<text::TerminalCodes> codes)
      : terminal_(terminal), codes_(std::move(codes)), encoder_(*codes_, text::ScreenSize{}) {
    setResumeSequence(terminal_, codes_->hideCursor);
    readSize();
  }

  void clear() override { encoder_.clear(); }
  void writeRow(int row, std::span<const text::Cell> cells) override {
    encoder_.writeRow(row, cells);
  }
  void setCursor(int row, int column, bool visible) override {
    encoder_.setCursor(row, column, visible);
  }
  void flush() override {
    std::string frame = encoder_.takeFrame();
    setRestoreSequence(terminal_, encoder_.restoreSequence());
    if (!frame.empty()) writeDisplay(terminal_, frame);
  }

  bool takeRedrawRequest() override {
    bool resized = takeResize(terminal_);
    bool continued = platform::takeRedrawRequest(terminal_);
    if (!resized && !continued) return false;
    // The size may also have changed while the process was stopped.
    readSize();
    encoder_.forget();
    return true;
  }

 private:
  // A terminal that reports no size counts as the screen's.
  void readSize() {
    winsize size{};
    if (::ioctl(terminal_.displayFd, TIOCGWINSZ, &size) != 0) size = winsize{};
    encoder_.setTerminalSize(size.ws_col, size.ws_row);
  }

  TerminalState& terminal_;
  std::unique_ptr<text::TerminalCodes> codes_;
  text::TerminalEncoder encoder_;
};

}  // namespace

std::unique_ptr<Display> openTerminalDisplay(TerminalState& terminal, const char* term, bool utf8) {
  auto codes = loadCodes(term, terminal.displayFd);
  if (codes == nullptr) return nullptr;
  codes->utf8 = utf8;
  return std::make_unique<PosixDisplay>(terminal, std::move(codes));
}

}  // namespace qwk::platform
