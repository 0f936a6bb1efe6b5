// The display on a POSIX terminal: the cells drawn with the control
// sequences terminfo gives for the terminal's type (plain ECMA-48 for a type
// it does not know, or when the terminfo library cannot be loaded), cut to
// the terminal's size as TIOCGWINSZ reports it and read again after every
// change of size. Each frame goes to the terminal in one write; what a stop
// or a terminating signal must write to hand the terminal back is left with
// the terminal's signal handlers.

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <algorithm>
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

std::string stringCapability(const Terminfo& terminfo, const char* name) {
  const char* value = terminfo.tigetstr(name);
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
  explicit TerminfoCodes(Terminfo terminfo)
      : terminfo_(std::move(terminfo)),
        cup_(stringCapability(terminfo_, "cup")),
        setaf_(stringCapability(terminfo_, "setaf")),
        setab_(stringCapability(terminfo_, "setab")) {
    clear = withoutPadding(stringCapability(terminfo_, "clear").c_str());
    resetColours = withoutPadding(stringCapability(terminfo_, "sgr0").c_str());
    bold = withoutPadding(stringCapability(terminfo_, "bold").c_str());
    blink = withoutPadding(stringCapability(terminfo_, "blink").c_str());
    hideCursor = withoutPadding(stringCapability(terminfo_, "civis").c_str());
    showCursor = withoutPadding(stringCapability(terminfo_, "cnorm").c_str());
    colours = std::max(terminfo_.tigetnum("colors"), 0);
    bottomRightScrolls = terminfo_.tigetflag("am") > 0 && !(terminfo_.tigetflag("xenl") > 0);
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
  int error = 0;
  if (!terminfo.loaded() || terminfo.setupterm(term, fd, &error) != kTerminfoOk)
    return std::make_unique<text::AnsiCodes>(8, true);
  auto codes = std::make_unique<TerminfoCodes>(std::move(terminfo));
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
  void writeRow(int row, std::span<const text::Cell> cells) override { encoder_.writeRow(row, cells); }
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
