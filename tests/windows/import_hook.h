#pragma once
// A system function answered by the test instead, for what the machine
// cannot produce (wine makes no reparse point and shows no console window):
// the test program's import of the function is pointed at a replacement for
// as long as the hook lives. The platform's code is linked into the test
// program, so its calls of the function reach the replacement, and the rest
// of what it does runs for real.

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace qwk::test {

class ImportHook {
 public:
  // `function` as the test program imports it from `library` ("kernel32.dll").
  template <typename Function>
  ImportHook(const char* library, const char* function, Function* replacement)
      : slot_(find(library, function)) {
    if (slot_ == nullptr)
      throw std::runtime_error(std::string("the test program does not import ") + function);
    original_ = *slot_;
    put(reinterpret_cast<void*>(replacement));
  }
  ~ImportHook() { put(original_); }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // The system's own function, for a replacement that passes a call on.
  template <typename Function>
  Function* original() const {
    return reinterpret_cast<Function*>(original_);
  }

 private:
  // The slot of the import address table that the calls go through.
  static void** find(const char* library, const char* function) {
    auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; imports->Name != 0; ++imports) {
      if (_stricmp(reinterpret_cast<const char*>(base + imports->Name), library) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* named = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0)
          return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
    return nullptr;
  }

  void put(void* target) {
    DWORD protection = 0;
    ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = target;
    ::VirtualProtect(slot_, sizeof *slot_, protection, &protection);
  }

  void** slot_;
  void* original_ = nullptr;
};

}  // namespace qwk::test
