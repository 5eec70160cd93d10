// Environment variables of the tool's process. Names ignore letter case
// (ASCII) and keep the case they were first set with.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace winsim {

class Environment {
 public:
  // Environment(): the variables of an administrator's session on a 32-bit
  // Windows 7 installed on C: (SystemRoot, windir, SystemDrive, ProgramFiles,
  // TEMP, TMP, Path, ComSpec, ...).
  Environment();

  void Set(const std::wstring& name, const std::wstring& value);
  void Remove(const std::wstring& name);
  // False, leaving `value` alone, when there is no such variable.
  bool Get(const std::wstring& name, std::wstring& value) const;
  bool Has(const std::wstring& name) const;
  std::vector<std::wstring> Names() const;

 private:
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  struct Entry {
    std::wstring name;
    std::wstring value;
  };
  std::map<std::wstring, Entry, NoCase> variables_;
};

}  // namespace winsim
