#define KARVELON_DEFINING_SYSTEM_IMPORTS
#include "platform/system_import_list.h"
#include "platform/named_function.h"
#include "platform/system_library.h"

namespace platform {

#ifdef _WIN32
namespace {

// Until its library is bound, a function fails as the system fails a refused
// call: with its failure value and ERROR_MOD_NOT_FOUND.
template <class Function, auto Refused>
struct Refusal;
template <class R, class... A, auto Refused>
struct Refusal<R(WINAPI*)(A...), Refused> {
  static R WINAPI Call(A...) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return (R)(Refused);
  }
};

}  // namespace

namespace imports {
#define KARVELON_SKIP_LIBRARY(name)
#define KARVELON_DEFINE_IMPORT(function, refused) \
  decltype(&::function) function = &Refusal<decltype(&::function), refused>::Call;
KARVELON_SYSTEM_IMPORTS(KARVELON_SKIP_LIBRARY, KARVELON_DEFINE_IMPORT)
#undef KARVELON_DEFINE_IMPORT
#undef KARVELON_SKIP_LIBRARY
}  // namespace imports
#endif

namespace {

// One row per library, then one per function of it, in list order.
struct ImportRow {
  const wchar_t* library;
  const char* function;
  void (*bind)(FARPROC address);
};

#define KARVELON_LIBRARY_ROW(name) {name, nullptr, nullptr},
#ifdef _WIN32
#define KARVELON_FUNCTION_ROW(function, refused) \
  {nullptr, #function,                           \
   [](FARPROC address) { imports::function = FunctionFrom<decltype(imports::function)>(address); }},
#else
// winsim implements these functions directly: they are looked up, not bound.
#define KARVELON_FUNCTION_ROW(function, refused) {nullptr, #function, nullptr},
#endif
const ImportRow kImportRows[] = {KARVELON_SYSTEM_IMPORTS(KARVELON_LIBRARY_ROW, KARVELON_FUNCTION_ROW)};
#undef KARVELON_FUNCTION_ROW
#undef KARVELON_LIBRARY_ROW

}  // namespace

namespace {

// A library stays loaded for the rest of the run once a function of it is
// bound; one that lacks a function is named too.
void FinishLibrary(HMODULE library, const wchar_t* path, bool bound, bool complete,
                   void (*report)(const wchar_t* path, DWORD error)) {
  if (!library) return;
  if (!complete) report(path, ERROR_PROC_NOT_FOUND);
  if (!bound) FreeLibrary(library);
}

}  // namespace

void LoadSystemImports(void (*report)(const wchar_t* path, DWORD error)) {
  wchar_t path[260];
#define KARVELON_PULLED_IN_NAME(name) name,
  const wchar_t* const pulledIn[] = {KARVELON_PULLED_IN_LIBRARIES(KARVELON_PULLED_IN_NAME)};
#undef KARVELON_PULLED_IN_NAME
  // Never freed: the system's own load by name must keep finding them.
  for (const wchar_t* name : pulledIn)
    if (!LoadSystemLibrary(name, path)) report(path[0] ? path : name, GetLastError());

  HMODULE library = nullptr;
  bool bound = false, complete = true;
  for (const ImportRow& row : kImportRows) {
    if (row.library) {
      FinishLibrary(library, path, bound, complete, report);
      library = LoadSystemLibrary(row.library, path);
      bound = false;
      complete = true;
      if (!library) report(path[0] ? path : row.library, GetLastError());
      continue;
    }
    if (!library) continue;
    FARPROC address = GetProcAddress(library, row.function);
    if (!address) {
      complete = false;
      continue;
    }
    if (!row.bind) continue;
    row.bind(address);
    bound = true;
  }
  FinishLibrary(library, path, bound, complete, report);
}

}  // namespace platform
