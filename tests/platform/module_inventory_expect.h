// What the module inventory must give for every module a listing names: the
// answers of GetModuleFileNameExW and GetModuleInformation, byte for byte,
// error for error, in both rooms the scanners ask with.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/loader_list.h"
#include "platform/process_width.h"
#include "platform/win32.h"

namespace module_inventory_test {

inline std::vector<HMODULE> Listing(HANDLE process, platform::ProcessWidth width) {
  std::vector<HMODULE> handles(4096);
  DWORD needed = 0;
  EXPECT_TRUE(platform::EnumModulesOfWidth(process, width, handles.data(),
                                           static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed));
  handles.resize(needed / sizeof(HMODULE));
  return handles;
}

inline void ExpectTheCallsAnswers(const platform::ModuleInventory& inventory, HANDLE process,
                                  const std::vector<HMODULE>& handles, const std::string& what) {
  ASSERT_FALSE(handles.empty()) << what;
  for (HMODULE module : handles) {
    for (DWORD room : {DWORD{259}, DWORD{MAX_PATH}}) {
      wchar_t theirs[MAX_PATH + 1], ours[MAX_PATH + 1];
      std::wmemset(theirs, L'#', MAX_PATH + 1);
      std::wmemset(ours, L'#', MAX_PATH + 1);
      SetLastError(0);
      const DWORD theirCount = GetModuleFileNameExW(process, module, theirs, room);
      const DWORD theirError = GetLastError();
      SetLastError(0);
      const DWORD ourCount = inventory.FileName(module, ours, room);
      EXPECT_EQ(ourCount, theirCount) << what << ", room " << room;
      if (theirCount == 0) {
        EXPECT_EQ(GetLastError(), theirError) << what;
      }
      EXPECT_EQ(std::wstring(ours, MAX_PATH + 1), std::wstring(theirs, MAX_PATH + 1)) << what << ", room " << room;
    }
    MODULEINFO theirs = {}, ours = {};
    SetLastError(0);
    const BOOL theirAnswer = GetModuleInformation(process, module, &theirs, sizeof theirs);
    const DWORD theirError = GetLastError();
    SetLastError(0);
    EXPECT_EQ(inventory.Information(module, &ours), theirAnswer) << what;
    if (!theirAnswer) {
      EXPECT_EQ(GetLastError(), theirError) << what;
    }
    EXPECT_EQ(ours.lpBaseOfDll, theirs.lpBaseOfDll) << what;
    EXPECT_EQ(ours.SizeOfImage, theirs.SizeOfImage) << what;
    EXPECT_EQ(ours.EntryPoint, theirs.EntryPoint) << what;
  }
}

// The walk itself, so that the answers above are not the calls' alone:
// every module the listing names, in its order, with the extent and path
// the calls give.
inline void ExpectTheWalkListsThem(HANDLE process, platform::ProcessWidth width, const std::string& what) {
  std::vector<platform::LoaderModule> walked;
  ASSERT_TRUE(platform::WalkLoaderList(process, width, 4096, walked)) << what;
  const std::vector<HMODULE> handles = Listing(process, width);
  ASSERT_EQ(walked.size(), handles.size()) << what;
  for (size_t k = 0; k < walked.size(); ++k) {
    MODULEINFO info = {};
    ASSERT_TRUE(GetModuleInformation(process, handles[k], &info, sizeof info)) << what;
    wchar_t path[MAX_PATH] = {};
    const DWORD units = GetModuleFileNameExW(process, handles[k], path, MAX_PATH);
    ASSERT_NE(units, 0u) << what;
    EXPECT_EQ(walked[k].base, reinterpret_cast<uintptr_t>(info.lpBaseOfDll)) << what << ", module " << k;
    EXPECT_EQ(walked[k].size, info.SizeOfImage) << what << ", module " << k;
    EXPECT_EQ(walked[k].entryPoint, reinterpret_cast<uintptr_t>(info.EntryPoint)) << what << ", module " << k;
    EXPECT_TRUE(walked[k].named) << what << ", module " << k;
    // The call cuts what does not fit its room; the walk reads the whole path.
    const std::wstring called(path, units < MAX_PATH - 1 ? units : MAX_PATH - 1);
    EXPECT_EQ(walked[k].path.substr(0, units < MAX_PATH - 1 ? walked[k].path.size() : called.size()), called)
        << what << ", module " << k;
  }
}

}  // namespace module_inventory_test
