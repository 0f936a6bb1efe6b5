// qwk_chunked_floor [/N]: the chunked floor. Each walk over database.cfg
// (the scan for the highest number in default mode, then each numbered
// group's walk) takes the file's length afresh and reads it in chunks of
// whole records, about 64 KiB a request; dbgroup.cfg is read the same way.
// The decisions are made on the chunk. A record to be written is read again
// just before, alone, and written (the two bytes of its number) only when
// that fresh read still shows it a member wanting the write, decided anew
// from the fresh bytes: a write rests on a fresh read, as on a live board it
// must. It ends with one fdatasync when it wrote. On a quiet board it makes
// the per-record floor's decisions and writes with a 500th of its reads.
//
// Built a second time with QWK_FLOOR_TERMINAL_LIBRARY (the terminfo
// library's soname) as qwk_setup_floor, the terminal set-up floor: the same
// walk after the set-up a run that draws on a terminal cannot do without
// and that draws nothing itself (the locale's character set, terminfo loaded
// and the terminal's description read, an action installed for each signal
// that ends the process), so that what the set-up alone costs is measured.

#include "floor.h"

#ifdef QWK_FLOOR_TERMINAL_LIBRARY
#include <dlfcn.h>
#include <langinfo.h>
#include <signal.h>

#include <clocale>
#endif

using namespace floor_run;

namespace {

constexpr long long kChunkRecords = 500;       // 65,500 bytes of database.cfg
constexpr long long kGroupChunkRecords = 512;  // 64 KiB of dbgroup.cfg

// Calls visit(index, record) for every whole record of the file, in order,
// reading it chunk by chunk.
template <typename Visit>
void walk(int fd, int length, long long perChunk, unsigned char* chunk, Counts& counts,
          Visit visit) {
  const long long records = recordsIn(fd, length);
  for (long long first = 0; first < records; first += perChunk) {
    long long count = records - first < perChunk ? records - first : perChunk;
    readAt(fd, chunk, count * length, first * length, counts);
    for (long long i = 0; i < count; ++i) visit(first + i, chunk + i * length);
  }
}

#ifdef QWK_FLOOR_TERMINAL_LIBRARY
// The requests of the terminal's set-up, in the program's way, nothing
// drawn; their results are kept only as far as the requests need them.
void setUpTerminal() {
  // The locale's character set, the locale put back afterwards. A name
  // kept in a buffer of its own, as this floor links nothing beyond the C
  // library.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  char saved[256] = "C";
  if (current != nullptr && std::strlen(current) < sizeof saved) std::strcpy(saved, current);
  if (std::setlocale(LC_CTYPE, "") != nullptr) static_cast<void>(::nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, saved);

  // Terminfo loaded by its soname and the terminal's description read.
  void* terminfo = ::dlopen(QWK_FLOOR_TERMINAL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (terminfo == nullptr) fail("dlopen");
  using SetUp = int (*)(const char*, int, int*);
  auto setupterm = reinterpret_cast<SetUp>(::dlsym(terminfo, "setupterm"));
  if (setupterm == nullptr) fail("dlsym");
  int error = 0;
  setupterm(nullptr, 1, &error);

  // One sigaction per signal that ends the process, giving the action found
  // in the same call; the default action, so no handler is run.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD || signal == SIGURG ||
        signal == SIGWINCH || signal == SIGCONT || (signal >= 32 && signal < SIGRTMIN))
      continue;
    struct sigaction found {};
    ::sigaction(signal, &action, &found);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QWK_FLOOR_TERMINAL_LIBRARY
  setUpTerminal();
#endif
  Pass pass;
  pass.renumberAll = renumbersAll(argc, argv);
  int groupFile = openFile("dbgroup.cfg");
  int databaseFile = openFile("database.cfg");
  // On the stack: the floor links nothing beyond the C library, like the
  // per-record one, so neither pays for loading more at start-up.
  unsigned char groupChunk[kGroupChunkRecords * kGroupLength];
  unsigned char chunk[kChunkRecords * kDatabaseLength];
  unsigned char fresh[kDatabaseLength];
  Counts counts;

  if (!pass.renumberAll) {
    int highest = 1;
    walk(databaseFile, kDatabaseLength, kChunkRecords, chunk, counts,
         [&](long long, const unsigned char* database) {
           if (numberOf(database) > highest) highest = numberOf(database);
         });
    pass.next = highest + 1;
  }

  walk(groupFile, kGroupLength, kGroupChunkRecords, groupChunk, counts,
       [&](long long, const unsigned char* group) {
         if (group[0] != kNumberedKind) return;
         const unsigned char id = group[1];
         walk(databaseFile, kDatabaseLength, kChunkRecords, chunk, counts,
              [&](long long d, const unsigned char* database) {
                if (database[kGroupIdAt] != id) return;
                ++counts.members;
                if (!wantsWrite(pass, id, database)) return;
                readAt(databaseFile, fresh, kDatabaseLength, d * kDatabaseLength, counts);
                if (fresh[kGroupIdAt] != id || !wantsWrite(pass, id, fresh)) return;
                assign(pass, id, fresh);
                writeNumber(databaseFile, fresh, d, counts);
              });
       });
  flushIfWritten(databaseFile, counts);
  ::close(databaseFile);
  ::close(groupFile);
  return report(counts);
}
